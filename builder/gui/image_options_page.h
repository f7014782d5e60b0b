#pragma once
// Build image options (104): the description, "&Build Data Tracks" and
// "Build &Audio Tracks", the disc's format and track counts, the free space
// and the total size of what is built.

#include "builder/gui/wizard_page.h"
#include "builder/wizard/page_sequence.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace builder::gui {

class CImageOptionsPage : public CWizardPage {
public:
    CImageOptionsPage(wizard::PageSequence& sequence, QWidget* parent = nullptr);
    QLineEdit* description() const { return m_description; }
    QCheckBox* buildData() const { return m_data; }
    QCheckBox* buildAudio() const { return m_audio; }
    QLabel* totalSize() const { return m_total; }

private:
    engine::BuildJob& m_job;
    QLineEdit* m_description;
    QCheckBox* m_data;
    QCheckBox* m_audio;
    QLabel* m_total;
};

}  // namespace builder::gui
