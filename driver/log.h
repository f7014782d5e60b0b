#pragma once
// The drive service's log: one timestamped line per event, to standard error
// (the log file when the service runs in the background). Safe from any thread.

#include <string_view>

namespace driver {

void logLine(std::string_view text);
// Silences the log (tests that provoke many failures on purpose).
void setLogQuiet(bool quiet);

}  // namespace driver
