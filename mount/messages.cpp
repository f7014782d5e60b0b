#include "mount/messages.h"

#include "mount/strings.h"

namespace mount {

int ShowMessage(host::MessageBoxPort& port, unsigned id, const host::MessageArgs& args, host::UINT type) {
    if ((type & host::MB_ICONMASK) == 0) {
        const host::UINT buttons = type & host::MB_TYPEMASK;
        if (buttons == host::MB_OK || buttons == host::MB_OKCANCEL) type |= host::MB_ICONEXCLAMATION;
        if (buttons == host::MB_YESNO || buttons == host::MB_YESNOCANCEL) type |= host::MB_ICONQUESTION;
    }
    std::string text = kStrings.format(id, args);
    // "Restart" here means restarting the drive service; the hint says how,
    // beside the message, which stays as it is.
    if (id == IDS_DRIVE_COUNT_CHANGED || id == IDS_NEED_REBOOT) text += "\n\n" + kStrings.text(IDS_REBOOT_HINT);
    return port.show(text, kAppName, type);
}

}  // namespace mount
