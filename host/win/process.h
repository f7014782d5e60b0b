#pragma once
// Starting programs, and the system restart the programs ask for.
//
// A program is started from an argument vector with posix_spawn, never
// through a shell, so no argument text can change what runs. The child gets
// /dev/null as standard input, output and error and no other descriptor of
// the parent (the "no console, no inherited handles" of a detached start), its
// own session, the given working folder and the parent's environment plus any
// additions. A detached child is reaped by a background thread, so it never
// lingers as a zombie; a Process object lets the caller wait for or kill it.
//
// ExitWindowsEx(EWX_REBOOT) stands for "restart the system": here that means
// restarting the host root's drive service, which a replaceable restart hook
// does.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/win_types.h"

namespace host {

struct StartOptions {
    std::filesystem::path workingFolder;   // empty: the caller's current folder
    std::vector<std::string> environment;  // "NAME=VALUE" entries added to (or replacing in) the parent's
};

class Process {
public:
    // Starts argv[0] (a path, or a bare name looked up in PATH) with `argv`.
    // nullopt with *error: ERROR_INVALID_PARAMETER (empty argv),
    // ERROR_FILE_NOT_FOUND (no such program), ERROR_ACCESS_DENIED,
    // ERROR_DIRECTORY (working folder missing), ERROR_BAD_EXE_FORMAT.
    static std::optional<Process> start(const std::vector<std::string>& argv, const StartOptions& options = {},
                                        LONG* error = nullptr);
    // Starts and forgets: the child is reaped in the background.
    static LONG startDetached(const std::vector<std::string>& argv, const StartOptions& options = {},
                              pid_t* pid = nullptr);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // A process never waited for is handed to the background reaper.
    ~Process();

    pid_t pid() const { return m_pid; }
    // Waits for the end; the exit status (128 + signal when killed), or
    // nullopt when `timeout` passed first (negative: no limit).
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    // Sends `signal` (default SIGTERM) while the process has not been waited for.
    bool kill(int signal = 15);

private:
    explicit Process(pid_t pid) : m_pid(pid) {}
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// Builds an argument vector from a command format such as "%s -y %s": the
// format is split at blanks and each "%s" inside a word is replaced by the
// next argument, which always stays inside its word, blanks and quotes
// included. Words left empty are dropped; missing arguments count as empty.
std::vector<std::string> argvFromFormat(std::string_view format, const std::vector<std::string>& arguments);

inline constexpr UINT EWX_LOGOFF = 0x0;
inline constexpr UINT EWX_SHUTDOWN = 0x1;
inline constexpr UINT EWX_REBOOT = 0x2;
inline constexpr UINT EWX_FORCE = 0x4;
inline constexpr UINT EWX_POWEROFF = 0x8;

// The restart hook returns true when the restart was set going.
using RestartHook = std::function<bool()>;
// Replaces the hook (an empty function restores the default, which records
// the request as run/restart-requested in the host root for the drive
// service to act on). Returns the previous hook.
RestartHook setRestartHook(RestartHook hook);
// EWX_REBOOT calls the restart hook (TRUE when it set the restart going);
// the other actions are not offered to programs here: FALSE with
// ERROR_NOT_SUPPORTED.
BOOL ExitWindowsEx(UINT flags, DWORD reason);

// Thread priorities as Windows counts them (0 normal, -2 lowest, 2 highest),
// carried by the calling thread's nice value (five nice steps a level).
// Raising a lowered priority again needs the privilege Linux asks for it;
// SetThreadPriority then returns FALSE and the thread stays lower.
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
int GetThreadPriority();
BOOL SetThreadPriority(int priority);

}  // namespace host
