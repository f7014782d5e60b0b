#pragma once
// The mount manager's application object without a window: start-up checks,
// the document, and then either the command line or (with no arguments) the
// two panes printed as text. The drive service is started first when it
// does not run yet. The Qt program of a later stage replaces the
// last step by the main window.

#include <cstdio>
#include <string>
#include <vector>

#include "host/win/message_box.h"

namespace mount {

// Runs solmount with `args` (program name excluded). Messages go to
// `messages`; the panes and --help go to `out`. Exit status: 0 when the
// command did what was asked (or only the usage or the panes were shown),
// 1 when start-up ended early or the insert or eject failed, 2 for a host
// path that no drive reaches.
int RunSolmount(const std::vector<std::string>& args, host::MessageBoxPort& messages, std::FILE* out);

// The --help text: the usage message and what this host adds to it.
std::string HelpText();

// What every start does before the document exists: starts the drive
// service when it does not run (a message when it cannot) and, on the
// Windows 95 kind, the pending-restart and read-ahead checks. False when
// start-up must end.
bool PrepareStart(host::MessageBoxPort& messages, host::DWORD systemKind);

}  // namespace mount
