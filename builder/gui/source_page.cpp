/*
 * The wizard's source page lists the drives from ChooseSourceDrives in a combo box, followed by a
 * separator and the image-file entry. Choosing that entry opens a file dialog, and an accepted
 * image rebuilds the list through ChooseImageFile. scan must run before the page is shown to fill
 * the list, and Rescan runs it again. On Next the page makes sure the CD service runs for the
 * chosen drive, then writes the drive and the binary search setting into the sequence's job.
 */
#include "builder/gui/source_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "builder/batch/job_setup.h"
#include "builder/cd/cd_strings.h"
#include "builder/cd/image_drives.h"
#include "builder/engine/engine_strings.h"
#include "builder/wizard/wizard_strings.h"
#include "common/product_key.h"
#include "host/gui/qt_message_box.h"

namespace builder::gui {

CSourcePage::CSourcePage(wizard::PageSequence& sequence, QWidget* parent)
    : CWizardPage(QString::fromStdString(wizard::kWizardStrings.format(211, {engine::kProductName})), 2002, parent),
      m_job(*sequence.job()) {
    auto* intro = new QLabel(tr("Insert the CD to copy and choose the drive that holds it, or choose \"Image file…\" "
                                "to copy a disc image file (.cue, .iso) as if it sat in a drive."));
    intro->setWordWrap(true);
    body()->addWidget(intro);
    auto* grid = new QGridLayout;
    grid->addWidget(fixedLabel(tr("CD-ROM drive:")), 0, 0);
    m_drives = new QComboBox;
    m_drives->setMinimumWidth(200);
    grid->addWidget(m_drives, 0, 1);
    m_rescan = new QPushButton(tr("&Rescan"));
    m_rescan->setAutoDefault(false);
    grid->addWidget(m_rescan, 0, 2);
    grid->setColumnStretch(1, 1);
    body()->addLayout(grid);
    m_binarySearch = new QCheckBox(tr("&Use binary search method"));
    const bool modifying = sequence.mode() == wizard::Mode::Modify;
    // In Modify mode the box starts from the job being changed; otherwise it starts from the
    // stored BinaryScanMethod setting.
    m_binarySearch->setChecked(modifying ? m_job.binarySearch() : common::readBuilderDword("BinaryScanMethod") != 0);
    body()->addWidget(m_binarySearch);
    auto* note = new QLabel(tr("The binary search method finds the exact end of every track. It takes longer, "
                               "but copies discs whose last sectors cannot be read."));
    note->setWordWrap(true);
    body()->addWidget(note);
    body()->addStretch(1);
    connect(m_rescan, &QPushButton::clicked, this, [this] {
        // A rescan that yields no list ends the page with 255, as Cancel does.
        if (!scan()) reject();
    });
    connect(m_drives, &QComboBox::activated, this, [this](int index) {
        // Picking the image entry opens the dialog. Any other pick is remembered so the list can
        // go back to it.
        if (index == imageItem()) chooseImageFile();
        else m_lastDrive = index;
    });
}

bool CSourcePage::scan() {
    // Boxes get the page as parent only once it is visible, so the scan made before the page is
    // shown opens them on their own.
    host::QtMessageBox messages(isVisible() ? this : nullptr);
    const auto entries = wizard::ChooseSourceDrives(messages);
    if (!entries) return false;
    // SourceSelection gives the entry to select for the current job.
    fillDrives(*entries, wizard::SourceSelection(*entries, m_job));
    return true;
}

void CSourcePage::fillDrives(const std::vector<wizard::SourceEntry>& entries, int selected) {
    m_drives->clear();
    for (const wizard::SourceEntry& entry : entries) {
        m_drives->addItem(QString::fromStdString(entry.text));
        // An image's drive letter means nothing to the person: the tip names the file.
        if (const auto image = cd::AttachedImage(entry.letter))
            m_drives->setItemData(m_drives->count() - 1, QString::fromStdString(image->string()), Qt::ToolTipRole);
    }
    // With two drives the entries are: drives at 0 and 1, the separator at 2 and the image entry
    // at 3.
    m_drives->insertSeparator(m_drives->count());
    m_drives->addItem(QString::fromUtf8(wizard::kImageFileItem));
    m_drives->setCurrentIndex(selected);
    m_lastDrive = selected;
}

void CSourcePage::chooseImageFile() {
    // The list goes back to the last drive first, so cancelling the dialog does not leave the
    // image entry selected.
    m_drives->setCurrentIndex(m_lastDrive);
    // The dialog title is the entry's text without its trailing ellipsis character (U+2026).
    QFileDialog dialog(this, QString::fromUtf8(wizard::kImageFileItem).remove(QChar(0x2026)), QDir::homePath(),
                       QString::fromUtf8(wizard::kImageFileFilter));
    // Qt's own dialog: the same on every desktop, and reachable by the window tests.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string image = dialog.selectedFiles().front().toStdString();
    std::string error;
    const auto choice = wizard::ChooseImageFile(image, &error);
    if (!choice) {
        host::QtMessageBox(this).show(error, cd::kBuilderCaption, host::MB_OK | host::MB_ICONSTOP);
        return;
    }
    fillDrives(choice->entries, choice->selected);
}

bool CSourcePage::acceptNext() {
    // This refuses no selection, the separator and the image entry, which are every index from
    // imageItem() - 1 up. With two drives only 0 and 1 pass.
    if (m_drives->currentIndex() < 0 || m_drives->currentIndex() >= imageItem() - 1) return false;
    const std::string text = m_drives->currentText().toStdString();
    // The disc is read through the drive service; it starts when it is not running.
    std::string error;
    // The drive letter is read as the third character from the end of the entry's text.
    if (!batch::EnsureCdService(text[text.size() - 3], &error)) {
        host::QtMessageBox(this).show(error, cd::kBuilderCaption, host::MB_OK | host::MB_ICONSTOP);
        return false;
    }
    wizard::ApplySource(m_job, text, m_binarySearch->isChecked());
    return true;
}

}  // namespace builder::gui
