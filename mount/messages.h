#pragma once
// Showing a string-table text in a message box under the application's
// caption, as the framework's message box call does: an OK box without an
// icon gets the exclamation mark, a Yes/No box the question mark. The two
// messages that ask for a restart (61239, 61249) are followed by the hint
// that `solhost reboot` is that restart on this host.

#include "host/win/format_message.h"
#include "host/win/message_box.h"

namespace mount {

int ShowMessage(host::MessageBoxPort& port, unsigned id, const host::MessageArgs& args = {},
                host::UINT type = host::MB_OK);

}  // namespace mount
