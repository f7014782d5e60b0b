#pragma once
// The Managing Images page (109): the queued jobs as "LABEL (G:)" and their
// container paths; Add, Modify, Remove and Finish.

#include "builder/gui/wizard_page.h"
#include "builder/wizard/page_sequence.h"

class QTreeWidget;

namespace builder::gui {

class CManagingPage : public CWizardPage {
public:
    CManagingPage(wizard::PageSequence& sequence, QWidget* parent = nullptr);
    QTreeWidget* list() const { return m_list; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* modifyButton() const { return m_modify; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* finishButton() const { return m_finish; }

private:
    void fill();
    void updateButtons();
    int selectedRow() const;

    wizard::PageSequence& m_sequence;
    QTreeWidget* m_list;
    QPushButton* m_add;
    QPushButton* m_modify;
    QPushButton* m_remove;
    QPushButton* m_finish;
};

}  // namespace builder::gui
