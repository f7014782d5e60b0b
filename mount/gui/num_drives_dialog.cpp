#include "mount/gui/num_drives_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "mount/gui/pictures.h"
#include "mount/gui/property_sheets.h"
#include "mount/messages.h"
#include "mount/strings.h"

namespace mount::gui {
namespace {

// The count box lets a number outside its range be typed, so that it can be
// refused with the range message instead of being cut to its first digits.
class CountBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    std::function<void(const QString&)> onOutOfRange;

protected:
    QValidator::State validate(QString& text, int& pos) const override {
        const QValidator::State state = QSpinBox::validate(text, pos);
        if (state != QValidator::Invalid) return state;
        bool number = false;
        text.trimmed().toInt(&number);
        return number ? QValidator::Intermediate : state;
    }
    // Called with the typed text when it does not stand for a value in range,
    // just before the box goes back to its last value.
    void fixup(QString& text) const override {
        bool number = false;
        const int value = text.trimmed().toInt(&number);
        if (number && (value < minimum() || value > maximum()) && onOutOfRange) onOutOfRange(text);
        QSpinBox::fixup(text);
    }
};

}  // namespace

CNumDrives::CNumDrives(CMountDoc& doc, QWidget* parent) : QDialog(parent), m_doc(doc), m_core(doc) {
    setWindowTitle(QString::fromUtf8("Change Number of CD-ROMS"));
    auto* layout = new QVBoxLayout(this);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QString::fromUtf8("Number of virtual drive letters:"), this));
    auto* count = new CountBox(this);
    m_count = count;
    m_count->setObjectName("count");
    m_count->setRange(1, std::max(1, m_core.Maximum()));
    // The list follows a typed count once it is complete (Enter or leaving
    // the box), not each digit on the way: typing 12 never passes through 1.
    m_count->setKeyboardTracking(false);
    count->onOutOfRange = [this](const QString&) {
        m_refused = true;
        QMetaObject::invokeMethod(this, [this] { reportRefused(); }, Qt::QueuedConnection);
    };
    countRow->addWidget(m_count);
    countRow->addStretch();
    layout->addLayout(countRow);

    auto* group = new QGroupBox(QString::fromUtf8("Drives"), this);
    auto* groupLayout = new QHBoxLayout(group);
    m_list = new QListWidget(group);
    m_list->setObjectName("letters");
    m_list->setViewMode(QListView::ListMode);
    m_list->setFlow(QListView::TopToBottom);
    m_list->setWrapping(true);
    m_list->setIconSize(QSize(16, 16));
    m_list->setMinimumSize(fontMetrics().averageCharWidth() * 36, fontMetrics().height() * 7);
    groupLayout->addWidget(m_list, 1);
    m_properties = new QPushButton(QString::fromUtf8("Properties"), group);
    m_properties->setEnabled(false);
    auto* side = new QVBoxLayout;
    side->addWidget(m_properties);
    side->addStretch();
    groupLayout->addLayout(side);
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CNumDrives::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    fillList();
    m_count->setValue(m_core.Count());
    connect(m_count, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_core.SetCount(value)) fillList();
    });
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_properties->setEnabled(!m_list->selectedItems().isEmpty()); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { properties(); });
    connect(m_properties, &QPushButton::clicked, this, [this] { properties(); });
}

void CNumDrives::fillList() {
    m_list->clear();
    for (char letter : m_core.Items())
        m_list->addItem(new QListWidgetItem(DrivePicture(true),
                                            QString::fromStdString(kStrings.format(IDS_DRIVE_TEXT, {letter}))));
    m_properties->setEnabled(false);
}

void CNumDrives::properties() {
    const int item = m_list->currentRow();
    if (item < 0 || m_list->selectedItems().isEmpty()) return;
    CMountPropertySheet sheet(m_core.OfferedLetters(item), m_core.Items()[static_cast<std::size_t>(item)], this);
    const int result = runDialog ? runDialog(sheet) : sheet.exec();
    if (result != QDialog::Accepted || !sheet.PageWindow()->Letter()) return;
    m_core.ReplaceItem(item, sheet.PageWindow()->Letter());
    fillList();
}

void CNumDrives::reportRefused() {
    if (!m_refused) return;
    m_refused = false;
    ShowMessage(m_doc.Messages(), IDS_INT_RANGE, {1, std::max(1, m_core.Maximum())});
    m_count->setFocus();
    m_count->selectAll();
}

void CNumDrives::accept() {
    // A count typed out of range is refused, and OK keeps the dialog open;
    // one typed in range and not yet taken (Enter or leaving the box) counts.
    bool number = false;
    const int typed = m_count->cleanText().trimmed().toInt(&number);
    if (number && (typed < m_count->minimum() || typed > m_count->maximum())) m_refused = true;
    else m_count->interpretText();
    if (m_refused) {
        reportRefused();
        return;
    }
    switch (m_core.Apply()) {
    case NumDrives::Result::Invalid:
    case NumDrives::Result::KeyUnavailable: return;
    case NumDrives::Result::Unchanged: break;
    case NumDrives::Result::Changed: {
        ShowMessage(m_doc.Messages(), IDS_CD_ROMS_CHANGED);
        if (ShowMessage(m_doc.Messages(), IDS_RESTART_SERVICE_NOW, {}, host::MB_YESNO) != host::IDYES) break;
        std::string error;
        if (restartService && !restartService(&error))
            ShowMessage(m_doc.Messages(), IDS_RESTART_FAILED, {"solhost reboot", error});
        break;
    }
    }
    QDialog::accept();
}

}  // namespace mount::gui
