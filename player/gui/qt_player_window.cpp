/*
 * Shows the player as a small Qt window, used where the desktop has no tray. Its buttons, one per
 * tray menu item, post the same WM_COMMAND to the window titled kPlayerTitle that the menu would.
 * addIcon creates and shows the widget, removeIcon hides it and schedules its deletion, and
 * window() returns it only in between. The tray-menu calls do nothing, since a window never pops
 * up a menu.
 */
#include "player/gui/qt_player_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include "host/win/windows.h"
#include "player/strings.h"

namespace player {

namespace {

// Sends the command to the player's window, as the tray menu's choice does.
void sendCommand(host::UINT command) {
    // When no such window exists, the command is dropped without notice.
    if (host::HWND hwnd = host::FindWindow(nullptr, kPlayerTitle)) host::PostMessage(hwnd, WM_COMMAND, command, 0);
}

class PlayerWidget : public QWidget {
public:
    explicit PlayerWidget(const QString& title) {
        setWindowTitle(title);
        setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_MediaPlay));
        auto* text = new QLabel(QStringLiteral("Solvane Audio Player."));
        auto* buttons = new QHBoxLayout;
        for (const auto& item : trayMenu()) {
            auto* button = new QPushButton(QString::fromStdString(item.text));
            // The command number as object name is how a button can be found by its command.
            button->setObjectName(QString::number(item.command));
            const host::UINT command = item.command;
            connect(button, &QPushButton::clicked, this, [command] { sendCommand(command); });
            buttons->addWidget(button);
        }
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(text);
        layout->addLayout(buttons);
        // A fixed size keeps the window at its size hint, so the text and both buttons always fit.
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The player decides (it asks first); removeIcon closes the window for good.
        event->ignore();
        sendCommand(ID_CLOSE_PLAYER);
    }
};

}  // namespace

QtPlayerWindow::QtPlayerWindow() = default;
QtPlayerWindow::~QtPlayerWindow() = default;

bool QtPlayerWindow::addIcon(host::UINT, const std::string& tip) {
    // A second addIcon replaces the earlier widget, destroying it.
    m_window = std::make_unique<PlayerWidget>(QString::fromStdString(tip));
    m_window->show();
    return true;
}

void QtPlayerWindow::removeIcon(host::UINT) {
    // Deleted later: the click that led here may still be on the window's stack.
    if (!m_window) return;
    m_window->hide();
    // release() gives ownership to Qt's deferred deletion, so window() returns null at once while
    // the widget still lives for the rest of the event.
    m_window.release()->deleteLater();
}

// No cursor position is needed, so both values are set to zero.
void QtPlayerWindow::cursorPos(int* x, int* y) { *x = *y = 0; }

host::UINT QtPlayerWindow::trackMenu(const std::vector<TrayMenuItem>&, int, int) { return 0; }

QWidget* QtPlayerWindow::window() const { return m_window.get(); }

}  // namespace player
