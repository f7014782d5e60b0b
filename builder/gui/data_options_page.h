#pragma once
// Data track image options (217): "&Use data compression" with "&Estimate",
// "&Ask to ignore read errors", and the sizes.

#include "builder/cd/cd_access.h"
#include "builder/gui/wizard_page.h"
#include "builder/wizard/page_sequence.h"

class QCheckBox;
class QLabel;

namespace builder::gui {

class CDataOptionsPage : public CWizardPage {
public:
    CDataOptionsPage(wizard::PageSequence& sequence, cd::CdAccess& access, QWidget* parent = nullptr);
    QCheckBox* compression() const { return m_compress; }
    QCheckBox* ignoreErrors() const { return m_ignore; }
    QPushButton* estimateButton() const { return m_estimate; }
    QLabel* estimateField() const { return m_estimated; }

private:
    void estimate();

    engine::BuildJob& m_job;
    cd::CdAccess& m_access;
    QCheckBox* m_compress;
    QCheckBox* m_ignore;
    QPushButton* m_estimate;
    QLabel* m_estimated;
};

}  // namespace builder::gui
