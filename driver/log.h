#pragma once
// The drive service's log: one timestamped line per event, to standard error
// (the log file when the service runs in the background). Safe from any
// thread. Like messages are rate-limited (driver/log_limiter.h), and a log
// file is rotated at a bounded size, so no client can fill the disk with it.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace driver {

void logLine(std::string_view text);
// A line about remote peer `peer` (an address): also limited per peer.
void logLine(std::string_view peer, std::string_view text);
// Writes the summaries of rate-limited messages whose window has ended
// (everything with `all`, as the service stops).
void logFlush(bool all = false);
// Silences the log (tests that provoke many failures on purpose).
void setLogQuiet(bool quiet);
// Makes standard output and error the log file `path`, appended to; once it
// grows beyond `maxBytes` it becomes `path`.1 (replacing the previous one)
// and a fresh file is started. False when the file cannot be opened.
bool setLogFile(const std::filesystem::path& path, std::uint64_t maxBytes);

}  // namespace driver
