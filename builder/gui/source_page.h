#pragma once
// Selecting the source (103): the CD-ROM drives holding a disc, "&Rescan"
// and "&Use binary search method".

#include <vector>

#include "builder/gui/wizard_page.h"
#include "builder/wizard/page_sequence.h"
#include "builder/wizard/source_drives.h"

class QCheckBox;
class QComboBox;

namespace builder::gui {

class CSourcePage : public CWizardPage {
public:
    CSourcePage(wizard::PageSequence& sequence, QWidget* parent = nullptr);
    // False when no drive list could be made (the person chose Cancel): the
    // page ends as Cancel does without being shown.
    bool scan();
    QComboBox* drives() const { return m_drives; }
    QCheckBox* binarySearch() const { return m_binarySearch; }
    QPushButton* rescanButton() const { return m_rescan; }

protected:
    bool acceptNext() override;

private:
    engine::BuildJob& m_job;
    QComboBox* m_drives;
    QCheckBox* m_binarySearch;
    QPushButton* m_rescan;
};

}  // namespace builder::gui
