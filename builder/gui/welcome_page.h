#pragma once
// The welcome page (108): what the builder does, and "Don't show this
// again", stored in "CacheQuickHelp" by Next.

#include "builder/gui/wizard_page.h"

class QCheckBox;

namespace builder::gui {

class CWelcomePage : public CWizardPage {
public:
    explicit CWelcomePage(QWidget* parent = nullptr);
    QCheckBox* dontShow() const { return m_dontShow; }

protected:
    bool acceptNext() override;

private:
    QCheckBox* m_dontShow;
};

}  // namespace builder::gui
