/*
 * Supplies the Qt windows behind the audio page's three ports: the box shown during the digital
 * read test, the format list, and the conversion progress dialogue. The box and the dialogue are
 * rebuilt on every open and destroyed on close through their unique_ptr. The work these windows
 * accompany runs on the GUI thread, so they call processEvents themselves: the test box to paint
 * once, the conversion dialogue on each pump to draw and to notice Cancel.
 */
#include "builder/gui/audio_page_windows.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "builder/gui/wizard_page.h"

namespace builder::gui {

namespace {
// Passes the view's size explicitly, so a string_view that is not null-terminated converts
// correctly.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
}  // namespace

void CDigitalTestBox::open(std::string_view text) {
    m_box = std::make_unique<QDialog>();
    m_box->setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(m_box.get());
    layout->addWidget(new QLabel(qs(text)));
    m_box->show();
    // The reads block this thread: paint the box before they begin.
    QApplication::processEvents();
}

host::audio::MMRESULT CFormatChooser::choose(std::string_view title,
                                             const std::vector<host::audio::FormatChoice>& choices,
                                             std::optional<std::size_t> current, host::audio::WaveFormat* chosen) {
    QStringList items;
    for (const auto& choice : choices) items << qs(choice.tagName) + ", " + qs(choice.description);
    bool ok = false;
    // The list shows "tagName, description" for each choice and preselects `current`, or the first
    // entry when there is none.
    const QString picked = QInputDialog::getItem(QApplication::activeWindow(), qs(title), QObject::tr("&Format:"),
                                                 items, static_cast<int>(current.value_or(0)), false, &ok);
    // The picked text is mapped back to its index, so if two choices have the same label, indexOf
    // returns the first and that choice's format is used.
    const auto index = items.indexOf(picked);
    // Both a dismissed dialogue and an unmatched text report ACMERR_CANCELED and leave `*chosen`
    // untouched.
    if (!ok || index < 0) return host::audio::ACMERR_CANCELED;
    *chosen = choices[static_cast<std::size_t>(index)].format;
    return host::audio::MMSYSERR_NOERROR;
}

void CConversionDialog::open() {
    // Clears any Cancel left over from a previous conversion before the new dialogue shows.
    m_cancelled = false;
    m_dialog = std::make_unique<QDialog>();
    m_dialog->setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(m_dialog.get());
    m_status = new QLabel;
    m_progress = new QLabel;
    auto* cancel = new QPushButton(QObject::tr("&Cancel"));
    QObject::connect(cancel, &QPushButton::clicked, [this] { m_cancelled = true; });
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    m_dialog->show();
}

void CConversionDialog::setStatusText(std::string_view text) {
    if (m_status) m_status->setText(qs(text));
}

void CConversionDialog::setProgressText(std::string_view text) {
    if (m_progress) m_progress->setText(qs(text));
}

bool CConversionDialog::pump() {
    QApplication::processEvents();
    // Returns the flag and clears it, so each Cancel click is reported by exactly one pump.
    return std::exchange(m_cancelled, false);
}

void CConversionDialog::close(int) {
    m_dialog.reset();
    // The labels are children of the dialogue and are destroyed with it; clearing the pointers
    // makes later setStatusText or setProgressText calls do nothing.
    m_status = m_progress = nullptr;
}

}  // namespace builder::gui
