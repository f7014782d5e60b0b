#include "builder/gui/source_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "builder/batch/job_setup.h"
#include "builder/cd/cd_strings.h"
#include "builder/engine/engine_strings.h"
#include "builder/wizard/wizard_strings.h"
#include "common/product_key.h"
#include "host/gui/qt_message_box.h"

namespace builder::gui {

CSourcePage::CSourcePage(wizard::PageSequence& sequence, QWidget* parent)
    : CWizardPage(QString::fromStdString(wizard::kWizardStrings.format(211, {engine::kProductName})), 2002, parent),
      m_job(*sequence.job()) {
    auto* intro = new QLabel(tr("Insert the CD to copy and choose the drive that holds it."));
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
    m_binarySearch->setChecked(modifying ? m_job.binarySearch() : common::readBuilderDword("BinaryScanMethod") != 0);
    body()->addWidget(m_binarySearch);
    auto* note = new QLabel(tr("The binary search method finds the exact end of every track. It takes longer, "
                               "but copies discs whose last sectors cannot be read."));
    note->setWordWrap(true);
    body()->addWidget(note);
    body()->addStretch(1);
    connect(m_rescan, &QPushButton::clicked, this, [this] {
        if (!scan()) reject();
    });
}

bool CSourcePage::scan() {
    host::QtMessageBox messages(isVisible() ? this : nullptr);
    const auto entries = wizard::ChooseSourceDrives(messages);
    if (!entries) return false;
    m_drives->clear();
    for (const wizard::SourceEntry& entry : *entries) m_drives->addItem(QString::fromStdString(entry.text));
    m_drives->setCurrentIndex(wizard::SourceSelection(*entries, m_job));
    return true;
}

bool CSourcePage::acceptNext() {
    if (m_drives->currentIndex() < 0) return false;
    const std::string text = m_drives->currentText().toStdString();
    // The disc is read through the drive service; it starts when it is not running.
    std::string error;
    if (!batch::EnsureCdService(text[text.size() - 3], &error)) {
        host::QtMessageBox(this).show(error, cd::kBuilderCaption, host::MB_OK | host::MB_ICONSTOP);
        return false;
    }
    wizard::ApplySource(m_job, text, m_binarySearch->isChecked());
    return true;
}

}  // namespace builder::gui
