#include "mount/messages.h"

#include "mount/strings.h"

namespace mount {

int ShowMessage(host::MessageBoxPort& port, unsigned id, const host::MessageArgs& args, host::UINT type) {
    if ((type & host::MB_ICONMASK) == 0) {
        const host::UINT buttons = type & host::MB_TYPEMASK;
        if (buttons == host::MB_OK || buttons == host::MB_OKCANCEL) type |= host::MB_ICONEXCLAMATION;
        if (buttons == host::MB_YESNO || buttons == host::MB_YESNOCANCEL) type |= host::MB_ICONQUESTION;
    }
    return port.show(kStrings.format(id, args), kAppName, type);
}

}  // namespace mount
