/*
 * Shows a Win32-style message box with Qt: the style word picks the buttons, icon, default and
 * safe answer through the message_box helpers, the modal box runs, and the clicked button is
 * mapped back to its Win32 ID. displayAvailable() tells from the environment whether anyone could
 * answer such a box.
 */
#include "host/gui/qt_message_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <string_view>

#include "host/win/line_breaks.h"

namespace host {
namespace {

// IDs without a Qt counterpart give NoButton.
QMessageBox::StandardButton standardButton(int id) {
    switch (id) {
        case IDOK: return QMessageBox::Ok;
        case IDCANCEL: return QMessageBox::Cancel;
        case IDABORT: return QMessageBox::Abort;
        case IDRETRY: return QMessageBox::Retry;
        case IDIGNORE: return QMessageBox::Ignore;
        case IDYES: return QMessageBox::Yes;
        case IDNO: return QMessageBox::No;
        default: return QMessageBox::NoButton;
    }
}

QMessageBox::Icon icon(UINT type) {
    // Masked so the button and default bits of the style word do not change the icon.
    switch (type & MB_ICONMASK) {
        case MB_ICONSTOP: return QMessageBox::Critical;
        case MB_ICONQUESTION: return QMessageBox::Question;
        case MB_ICONEXCLAMATION: return QMessageBox::Warning;
        case MB_ICONINFORMATION: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

}  // namespace

QString shownText(const QMessageBox& box) {
    return QString::fromStdString(WithoutLineBreaks(box.text().toStdString()));
}

int QtMessageBox::show(std::string_view text, std::string_view caption, UINT type) {
    std::vector<int> buttons = MessageBoxButtons(type);
    // An unknown button set shows nothing and returns 0, as the test's 0x0F style expects.
    if (buttons.empty()) return 0;
    QMessageBox box(icon(type), QString::fromUtf8(caption.data(), static_cast<int>(caption.size())),
                    QString::fromStdString(WithLineBreaks(text)), QMessageBox::NoButton, m_parent);
    for (int id : buttons) box.addButton(standardButton(id));
    box.setDefaultButton(standardButton(MessageBoxDefault(type)));
    // Closing the box with Escape or the title bar gives the safe answer.
    box.setEscapeButton(box.button(standardButton(MessageBoxSafeAnswer(type))));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // Matches the clicked button back to its ID; when none matches, the safe answer is returned.
    for (int id : buttons)
        if (clicked && clicked == box.button(standardButton(id))) return id;
    return MessageBoxSafeAnswer(type);
}

bool displayAvailable() {
    // Offscreen and minimal platforms draw nowhere a person could answer.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && (std::string_view(platform) == "offscreen" || std::string_view(platform) == "minimal"))
        return false;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // An empty DISPLAY or WAYLAND_DISPLAY counts as unset.
        if (value && *value) return true;
    }
    return false;
}

}  // namespace host
