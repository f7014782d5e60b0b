#pragma once
// CNumDrives, "Change Number of CD-ROMS": the drive count with its arrows,
// the list of the drives' letters, Properties for one letter, and OK, which
// records the change (mount::NumDrives) and offers the restart that brings
// the new drives up (`solhost reboot`).

#include <QDialog>
#include <functional>

#include "mount/num_drives.h"

class QListWidget;
class QPushButton;
class QSpinBox;

namespace mount::gui {

class CNumDrives : public QDialog {
public:
    CNumDrives(CMountDoc& doc, QWidget* parent);

    NumDrives& Core() { return m_core; }
    QSpinBox* Count() const { return m_count; }
    QListWidget* Letters() const { return m_list; }
    QPushButton* Properties() const { return m_properties; }

    // Shows a dialog modally and gives its result (tests script it instead).
    std::function<int(QDialog&)> runDialog;
    // Restarts the drive service; true when it came back (default: `solhost
    // reboot` from the program folder, the event loop running meanwhile).
    std::function<bool(std::string* error)> restartService;

    void accept() override;
    void properties();

private:
    void fillList();
    // Shows the range message for a count typed out of range (once).
    void reportRefused();

    CMountDoc& m_doc;
    NumDrives m_core;
    QSpinBox* m_count;
    QListWidget* m_list;
    QPushButton* m_properties;
    bool m_refused = false;  // a typed count was refused; its message is due
};

}  // namespace mount::gui
