/*
 * Tracks the tray state: the chosen mode, whether a notification area exists and whether the icon
 * is shown. The icon is added and removed only through the port, and the boolean results tell the
 * caller whether to hide or minimise.
 */
#include "mount/frame_tray.h"

#include "mount/commands.h"
#include "mount/strings.h"

namespace mount {

FrameTray::FrameTray(TrayPort& port, host::UINT mode)
    : m_port(port), m_mode(mode == ID_TRAY_MODE ? ID_TRAY_MODE : ID_TASKBAR_MODE) {}

host::UINT FrameTray::EffectiveMode() const { return m_available ? m_mode : ID_TASKBAR_MODE; }

bool FrameTray::InTrayMode() const { return EffectiveMode() == ID_TRAY_MODE; }

void FrameTray::removeIcon() {
    if (!m_iconPresent) return;
    m_port.removeIcon(kTrayIconId);
    m_iconPresent = false;
}

void FrameTray::SetMode(host::UINT mode) {
    // Unknown commands leave the mode unchanged.
    if (mode != ID_TRAY_MODE && mode != ID_TASKBAR_MODE) return;
    m_mode = mode;
    if (mode == ID_TASKBAR_MODE) removeIcon();
}

bool FrameTray::OnMinimised() {
    if (!InTrayMode()) return false;
    // If the port fails to add the icon, the flag stays false, the window stays visible, and a
    // later minimise tries again.
    if (!m_iconPresent) m_iconPresent = m_port.addIcon(kTrayIconId, kStrings.text(IDS_TRAY_TIP).substr(0, kTrayTipChars));
    // Hidden only when the icon can bring the window back.
    return m_iconPresent;
}

FrameTray::IconAction FrameTray::OnIconCallback(host::LPARAM mouseMessage) const {
    if (mouseMessage == WM_LBUTTONDOWN) return IconAction::Restore;
    if (mouseMessage == WM_RBUTTONDOWN || mouseMessage == WM_CONTEXTMENU) return IconAction::ShowMenu;
    return IconAction::None;
}

void FrameTray::OnTrayClose() { removeIcon(); }

}  // namespace mount
