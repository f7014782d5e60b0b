/*
 * Implements the tray port with a QSystemTrayIcon and a QMenu, and a message-box port that moves
 * boxes onto the thread that pumps the queue. A context click on the icon is posted to the
 * player's window as WM_TRAYNOTIFY. The player can then call cursorPos and trackMenu, which
 * returns the chosen item's command.
 */
#include "player/gui/qt_tray.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include <cstdio>
#include <future>

#include "player/strings.h"

namespace player {

QtTray::QtTray() = default;
QtTray::~QtTray() = default;

bool QtTray::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool QtTray::addIcon(host::UINT id, const std::string& tip) {
    // Without a tray no icon is created and the caller learns it from the false return.
    if (!available()) return false;
    m_icon = std::make_unique<QSystemTrayIcon>(QApplication::style()->standardIcon(QStyle::SP_MediaPlay));
    m_icon->setToolTip(QString::fromStdString(tip));
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, [id](QSystemTrayIcon::ActivationReason reason) {
        // Clicks and double clicks are ignored; only the context request opens the menu.
        if (reason != QSystemTrayIcon::Context) return;
        // The tray callback goes to the window like Shell_NotifyIcon's message.
        if (host::HWND hwnd = host::FindWindow(nullptr, kPlayerTitle))
            host::PostMessage(hwnd, WM_TRAYNOTIFY, id, WM_CONTEXTMENU);
    });
    m_icon->show();
    return true;
}

// Resetting destroys the icon, which takes it off the tray.
void QtTray::removeIcon(host::UINT) { m_icon.reset(); }

void QtTray::cursorPos(int* x, int* y) {
    const QPoint p = QCursor::pos();
    *x = p.x();
    *y = p.y();
}

host::UINT QtTray::trackMenu(const std::vector<TrayMenuItem>& items, int x, int y) {
    QMenu menu;
    for (const auto& item : items) menu.addAction(QString::fromStdString(item.text))->setData(item.command);
    QAction* chosen = menu.exec(QPoint(x, y));
    // A menu dismissed without a choice gives 0.
    return chosen ? chosen->data().toUInt() : 0;
}

int GuiThreadMessageBox::show(std::string_view text, std::string_view caption, host::UINT type) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(), static_cast<int>(text.size()),
                 text.data());
    // On the dispatch thread the box is shown directly, because a queued show would wait on the
    // very thread that has to run it.
    if (m_queue.onDispatchThread()) return m_inner.show(text, caption, type);
    if ((type & host::MB_TYPEMASK) == host::MB_OK) {
        // The lambda copies text and caption, since the views may not outlive this call.
        m_queue.dispatch([this, t = std::string(text), c = std::string(caption), type] { m_inner.show(t, c, type); });
        return host::IDOK;
    }
    auto answer = std::make_shared<std::promise<int>>();
    auto result = answer->get_future();
    m_queue.dispatch([this, answer, t = std::string(text), c = std::string(caption), type] {
        answer->set_value(m_inner.show(t, c, type));
    });
    // The caller blocks until the queued call has shown the box and set its answer.
    return result.get();
}

}  // namespace player
