#pragma once
// Selecting the source (103): the CD-ROM drives holding a disc, "Image
// file…" after them (a disc image read as if it sat in a drive), "&Rescan"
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
    // The drives, then a separator and "Image file…"; `selected` is current.
    void fillDrives(const std::vector<wizard::SourceEntry>& entries, int selected);
    int imageItem() const { return m_drives->count() - 1; }
    // The file dialog; a chosen image becomes an entry of the list and is selected.
    void chooseImageFile();

    engine::BuildJob& m_job;
    QComboBox* m_drives;
    QCheckBox* m_binarySearch;
    QPushButton* m_rescan;
    int m_lastDrive = -1;  // the entry shown again when no image is chosen
};

}  // namespace builder::gui
