/*
 * Builds the page where the container path is chosen for the sequence's current job, and checks
 * that path before the wizard moves on. The constructor fills the drive list, whose current entry
 * drives the free-space label, and schedules the disc analysis for 500 ms later. AnalysisWindows
 * carries that analysis's size text, sizing box and wait cursor. acceptNext runs the analysis
 * itself if it has not finished, then checks the path, the other queued jobs' targets and whether
 * files would be replaced. It writes the path into the shared job only when all checks pass.
 */
#include "builder/gui/destination_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "builder/cd/cd_strings.h"
#include "builder/cd/disc_analysis.h"
#include "builder/engine/engine_strings.h"
#include "builder/wizard/destination.h"
#include "builder/wizard/page_texts.h"
#include "builder/wizard/wizard_strings.h"
#include "common/product_key.h"
#include "host/drives/dos_path.h"
#include "host/gui/qt_message_box.h"

namespace builder::gui {

namespace {

QString text(unsigned id) { return QString::fromStdString(wizard::kWizardStrings.text(id)); }

// The analysis's size field, its "Calculating CD track sizes" box and the
// wait cursor. The analysis runs on this thread; only painting is let through
// while it works, so no button acts half way.
class AnalysisWindows : public cd::AnalysisProgress {
public:
    // Both widgets belong to the page; this object is a local of analyse(), so it lives for a
    // single analysis.
    AnalysisWindows(QLabel* sizeField, QWidget* parent) : m_size(sizeField), m_parent(parent) {}
    // Runs on every way out of analyse(), cancel included, so the sizing box is hidden and the
    // cursor restored.
    ~AnalysisWindows() override {
        closeSizingBox();
        setWaitCursor(false);
    }
    void setSizeField(std::string_view text) override {
        m_size->setText(QString::fromStdString(std::string(text)));
        paint();
    }
    void openSizingBox(std::string_view text) override {
        // Made once and reused for later texts; the page is its Qt parent and owns it, and closing
        // only hides it.
        if (!m_box) {
            m_box = new QDialog(m_parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
            m_box->setWindowTitle(cd::kBuilderCaption);
            auto* layout = new QVBoxLayout(m_box);
            m_label = new QLabel;
            m_label->setAlignment(Qt::AlignCenter);
            layout->addWidget(m_label);
            m_box->setMinimumWidth(260);
        }
        m_label->setText(QString::fromStdString(std::string(text)));
        m_box->show();
        paint();
    }
    void closeSizingBox() override {
        if (m_box) m_box->hide();
    }
    void setWaitCursor(bool on) override {
        // The guard keeps set and restore paired; Qt stacks override cursors, so an extra restore
        // would pop a cursor set elsewhere.
        if (on == m_wait) return;
        m_wait = on;
        if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    }

private:
    // Lets repaints through while the analysis blocks this thread; Qt keeps clicks and keys queued
    // until a later event pass.
    static void paint() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
    QLabel* m_size;
    QWidget* m_parent;
    QDialog* m_box = nullptr;
    QLabel* m_label = nullptr;
    bool m_wait = false;
};

}  // namespace

CDestinationPage::CDestinationPage(wizard::PageSequence& sequence, cd::CdAccess& access, QWidget* parent)
    : CWizardPage(QString::fromStdString(wizard::kWizardStrings.format(212, {engine::kProductName})), 2003, parent),
      m_sequence(sequence),
      m_job(*sequence.job()),
      m_access(access),
      m_analyses(sequence.destinationAnalyses()),
      m_analysed(!m_analyses) {
    auto* intro = new QLabel(tr("Type the name of the image file, with its folder, or choose Browse."));
    intro->setWordWrap(true);
    body()->addWidget(intro);
    auto* row = new QHBoxLayout;
    m_path = new QLineEdit(QString::fromStdString(wizard::DestinationShownText(m_job)));
    m_path->setMaxLength(259);
    m_path->setMinimumWidth(260);
    row->addWidget(m_path, 1);
    auto* browseButton = new QPushButton(tr("B&rowse"));
    browseButton->setAutoDefault(false);
    row->addWidget(browseButton);
    body()->addLayout(row);
    m_makeFolder = new QCheckBox(tr("Automatically make Folder"));
    m_makeFolder->setChecked(m_job.createFolder != 0);
    body()->addWidget(m_makeFolder);

    auto* group = new QGroupBox(tr("Space"));
    auto* grid = new QGridLayout(group);
    grid->addWidget(fixedLabel(tr("Drive:")), 0, 0);
    m_drives = new QComboBox;
    grid->addWidget(m_drives, 0, 1);
    grid->addWidget(fixedLabel(tr("Free space:")), 1, 0);
    m_free = fixedLabel({});
    grid->addWidget(m_free, 1, 1);
    grid->addWidget(fixedLabel(tr("Size of CD:")), 2, 0);
    // While an analysis is pending, this shows a placeholder string until analyse() writes the
    // real size.
    m_size = fixedLabel(m_analyses ? text(117) : QString::fromStdString(wizard::DiscSizeText(m_job.disc)));
    m_size->setMinimumWidth(m_size->fontMetrics().horizontalAdvance("Sizing Tracks.... 000"));
    grid->addWidget(m_size, 2, 1);
    grid->setColumnStretch(1, 1);
    body()->addWidget(group);
    body()->addStretch(1);

    // Next follows the path text: empty text disables it and any text enables it. The path itself
    // is checked only in acceptNext.
    nextButton()->setEnabled(!m_path->text().isEmpty());
    connect(m_path, &QLineEdit::textChanged, this, [this](const QString& t) { nextButton()->setEnabled(!t.isEmpty()); });
    connect(m_makeFolder, &QCheckBox::toggled, this, [this](bool on) {
        m_job.createFolder = on ? 1 : 0;
        // The choice is saved to the product key at once, not on Next.
        common::writeProductDword("CreateFolder", m_job.createFolder);
    });
    connect(m_drives, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Items look like [C], so character 1 is the drive letter; an index of -1 from an empty
        // list blanks the free space.
        m_free->setText(i < 0 ? QString() : QString::fromStdString(wizard::DriveFreeText(m_drives->itemText(i).at(1).toLatin1())));
    });
    connect(browseButton, &QPushButton::clicked, this, [this] { browse(); });
    // Filled after the connection, so choosing the first item already fills the free-space label.
    fillDrives();
    // Delayed so the page is shown before the analysis blocks the thread; with the page as
    // context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(500, this, [this] { analyse(); });
}

void CDestinationPage::fillDrives() {
    std::vector<char> letters = wizard::DestinationDrives();
    // With no drive, the message is shown once and the list is read a second time. If it is still
    // empty, the combo stays empty and acceptNext passes drive 0.
    if (letters.empty()) {
        host::QtMessageBox(this).show(wizard::kWizardStrings.text(119), cd::kBuilderCaption,
                                      host::MB_OK | host::MB_ICONINFORMATION);
        letters = wizard::DestinationDrives();
    }
    for (char letter : letters) m_drives->addItem(QString("[%1]").arg(letter));
    if (!letters.empty()) m_drives->setCurrentIndex(0);
}

void CDestinationPage::analyse() {
    // A sequence that needs no analysis only marks the page as analysed.
    if (!m_analyses) {
        m_analysed = true;
        return;
    }
    AnalysisWindows windows(m_size, this);
    switch (cd::AnalyseDisc(m_access, m_job.disc, windows)) {
    case cd::AnalysisResult::Done: break;
    // Cancel ends the page with 255 and BackToSource with -1; in both cases m_analysed stays
    // false.
    case cd::AnalysisResult::Cancel: done(255); return;
    case cd::AnalysisResult::BackToSource: done(-1); return;
    }
    m_size->setText(QString::fromStdString(wizard::DiscSizeText(m_job.disc)));
    m_analysed = true;
}

void CDestinationPage::browse() {
    QString start;
    // Starts the dialog at the typed path when it maps to a host path, otherwise at Qt's default
    // location.
    if (auto host = host::DosPath::toHost(m_path->text().toStdString())) start = QString::fromStdString(host->string());
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Image file"), start, tr("CD Cache Files (*.TWK *.twk)"));
    if (chosen.isEmpty()) return;
    QString name = chosen;
    // For example, a chosen name MIXED becomes MIXED.TWK, while a name already ending in .twk in
    // any case is kept.
    if (!name.endsWith(".twk", Qt::CaseInsensitive)) name += ".TWK";
    // A host path with no DOS form leaves the field unchanged.
    if (auto dos = host::DosPath::fromHost(name.toStdString())) m_path->setText(QString::fromStdString(*dos));
}

bool CDestinationPage::acceptNext() {
    // Pressing Next before the delayed analysis fires runs it here; a cancelled or redirected
    // analysis keeps Next refused.
    if (!m_analysed) analyse();
    if (!m_analysed) return false;
    const QString chosen = m_drives->currentText();
    // "[C]" gives 'C'; an empty list gives 0.
    const char drive = chosen.size() >= 2 ? chosen.at(1).toLatin1() : 0;
    const wizard::DestinationResult result =
        wizard::CheckDestination(m_path->text().toStdString(), drive, m_job.createFolder != 0, &m_job);
    if (!result.ok()) {
        host::QtMessageBox(this).show(result.message, cd::kBuilderCaption, host::MB_OK | host::MB_ICONINFORMATION);
        return false;
    }
    // The replacement question names the files under the new path; the job
    // keeps its old path when the answer is No.
    engine::BuildJob asked = m_job;
    asked.containerPath = result.path;
    host::QtMessageBox messages(this);
    // Refuses a file another queued job already writes; in the wizard test, a second job typing
    // C:\IMAGES\MIXED is refused because the first job writes MIXED.TWK there.
    const wizard::DestinationResult queued = wizard::CheckQueuedTargets(asked, m_sequence.queue(), m_sequence.jobIndex());
    if (!queued.ok()) {
        messages.show(queued.message, cd::kBuilderCaption, host::MB_OK | host::MB_ICONINFORMATION);
        return false;
    }
    if (!wizard::ConfirmReplace(asked, messages)) return false;
    // Committed only after every check, so a refusal leaves the job's earlier path and folder flag
    // as they were.
    m_job.containerPath = result.path;
    m_job.madeFolder = result.madeFolder;
    return true;
}

}  // namespace builder::gui
