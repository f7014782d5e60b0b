#pragma once
// CSelectIcon, "Select Icon": a file dialog for executables, libraries and
// icon files that previews the first icon of the file selected and, after
// OK, writes it as the container's icon file (mount::IconChoice).

#include <QFileDialog>
#include <string_view>

#include "mount/icon_choice.h"

class QLabel;

namespace mount::gui {

class CSelectIcon : public QFileDialog {
public:
    // Starts at `iconPath` (a DOS path: the container's icon file).
    CSelectIcon(std::string_view iconPath, QWidget* parent);

    // Takes the first icon of `hostPath` as the selection and previews it.
    void OnSelectionChanged(const QString& hostPath);
    // Writes the chosen icon for the container at `containerPath`.
    bool WriteIcon(std::string_view containerPath) const { return m_choice.Write(containerPath); }
    const IconChoice& Choice() const { return m_choice; }
    // OK takes the icon of the file named in the name field; without one
    // nothing is chosen, so WriteIcon fails.
    void accept() override;
    QLabel* Preview() const { return m_preview; }

private:
    IconChoice m_choice;
    QLabel* m_preview;
};

// The icon as a Qt pixmap.
QPixmap IconPixmap(const host::icon::Icon& icon);

}  // namespace mount::gui
