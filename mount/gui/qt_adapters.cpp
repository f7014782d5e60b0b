/*
 * Fits the host's dispatcher and tray ports to Qt. Calls are queued onto the application thread,
 * and tray icon activations become the mouse messages the tray callback expects.
 */
#include "mount/gui/qt_adapters.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QThread>

#include "mount/gui/pictures.h"

namespace mount::gui {

void QtDispatcher::dispatch(std::function<void()> call) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

bool QtDispatcher::onDispatchThread() const {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QtTray::QtTray(std::function<void(host::LPARAM)> callback) : m_callback(std::move(callback)) {}
QtTray::~QtTray() = default;

bool QtTray::addIcon(host::UINT, const std::string& tip) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    m_icon = std::make_unique<QSystemTrayIcon>(ProgramIcon());
    m_icon->setToolTip(QString::fromStdString(tip));
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (!m_callback) return;
        // Only a click and a context request are passed on; other activations, such as a double
        // click, are dropped.
        if (reason == QSystemTrayIcon::Trigger) m_callback(WM_LBUTTONDOWN);
        if (reason == QSystemTrayIcon::Context) m_callback(WM_RBUTTONDOWN);
    });
    m_icon->show();
    return true;
}

// Destroying the icon takes it off the tray; the id is ignored here, as it is in addIcon.
void QtTray::removeIcon(host::UINT) { m_icon.reset(); }

}  // namespace mount::gui
