#pragma once
// Selecting the destination (105): the container path with "B&rowse", the
// drives that take files with their free space, "Automatically make Folder",
// and the disc's size from the analysis that runs 500 ms after opening.

#include "builder/cd/cd_access.h"
#include "builder/gui/wizard_page.h"
#include "builder/wizard/page_sequence.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace builder::gui {

class CDestinationPage : public CWizardPage {
public:
    CDestinationPage(wizard::PageSequence& sequence, cd::CdAccess& access, QWidget* parent = nullptr);
    QLineEdit* pathEdit() const { return m_path; }
    QComboBox* drives() const { return m_drives; }
    QCheckBox* makeFolder() const { return m_makeFolder; }
    QLabel* sizeField() const { return m_size; }
    QLabel* freeField() const { return m_free; }
    // True once the delayed analysis has run (or was not needed).
    bool analysed() const { return m_analysed; }

protected:
    bool acceptNext() override;

private:
    void fillDrives();
    void analyse();
    void browse();

    wizard::PageSequence& m_sequence;
    engine::BuildJob& m_job;
    cd::CdAccess& m_access;
    bool m_analyses;
    bool m_analysed;
    QLineEdit* m_path;
    QComboBox* m_drives;
    QLabel* m_free;
    QLabel* m_size;
    QCheckBox* m_makeFolder;
};

}  // namespace builder::gui
