#pragma once
// Build options (110): summary, log and priority, and the start: "&Immediate"
// or "&Delayed" with an hour, a minute and a day whose spins wrap around.

#include "builder/gui/wizard_page.h"
#include "builder/wizard/page_sequence.h"

class QCheckBox;
class QRadioButton;
class QSpinBox;

namespace builder::gui {

class CBuildOptionsPage : public CWizardPage {
public:
    CBuildOptionsPage(wizard::PageSequence& sequence, QWidget* parent = nullptr);
    QCheckBox* summary() const { return m_summary; }
    QCheckBox* log() const { return m_log; }
    QCheckBox* lowerPriority() const { return m_priority; }
    QRadioButton* immediate() const { return m_immediate; }
    QRadioButton* delayed() const { return m_delayed; }
    QSpinBox* hour() const { return m_hour; }
    QSpinBox* minute() const { return m_minute; }
    QSpinBox* day() const { return m_day; }

protected:
    bool acceptNext() override;
    void acceptBack() override;

private:
    void setFlag(std::uint32_t flag, bool on);
    void switchStart();
    void store();

    engine::BuildOptions& m_options;
    QCheckBox* m_summary;
    QCheckBox* m_log;
    QCheckBox* m_priority;
    QRadioButton* m_immediate;
    QRadioButton* m_delayed;
    QSpinBox* m_hour;
    QSpinBox* m_minute;
    QSpinBox* m_day;
};

}  // namespace builder::gui
