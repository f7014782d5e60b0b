#pragma once
// CAudioOptionsPage: the wizard's page for a job's audio tracks, a wizard
// page ending with 1 (Next), -1 (Back) or 255 (Cancel). It shows the core's
// view and forwards the clicks; the test buttons open the digital or the
// analog test.

#include <QTimer>

#include "builder/gui/audio_options_page_core.h"
#include "builder/gui/wizard_page.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace builder::gui {

class CAudioOptionsPage : public CWizardPage {
    Q_OBJECT
public:
    explicit CAudioOptionsPage(AudioOptionsPageCore& core, QWidget* parent = nullptr);

    QRadioButton* digitalButton() const { return m_digital; }
    QRadioButton* analogButton() const { return m_analog; }
    QCheckBox* preCacheBox() const { return m_preCache; }
    QPushButton* testButton() const { return m_test; }
    QPushButton* changeFormatButton() const { return m_change; }
    QLabel* formatLabel() const { return m_format; }
    QLabel* compressedLabel() const { return m_compressed; }
    QLabel* totalLabel() const { return m_total; }
    QLabel* actualLabel() const { return m_actual; }
    // Runs the 500 ms check now (tests).
    void runCheck();

private:
    void showView();
    void openTest();

    AudioOptionsPageCore& m_core;
    QRadioButton *m_digital = nullptr, *m_analog = nullptr;
    QCheckBox* m_preCache = nullptr;
    QPushButton *m_change = nullptr, *m_test = nullptr;
    QLabel *m_format = nullptr, *m_actual = nullptr, *m_compressed = nullptr, *m_total = nullptr, *m_free = nullptr;
    QTimer m_check;
};

}  // namespace builder::gui
