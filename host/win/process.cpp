/*
 * Starts child programs through posix_spawn and wraps the pid in a Process, which its owner either
 * waits for or hands to a background reaper thread, so no child is left unreaped. Process::start
 * and Process::startDetached both go through spawn(). spawn() checks argv and the working folder,
 * maps failures to Windows error codes, and gives the child /dev/null for its standard streams, a
 * new session, no descriptors above 2, an empty signal mask and default handlers. The file also
 * turns a command format into argv, routes ExitWindowsEx reboot requests to a replaceable hook or
 * a marker file, and maps thread priorities onto nice values.
 */
#include "host/win/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>

#include "host/base/device_events.h"
#include "host/root/root.h"

extern char** environ;

namespace host {

namespace {

// Only these errno values get their own code; anything else, such as E2BIG or ENOMEM, becomes
// ERROR_GEN_FAILURE.
LONG errorFromErrno(int err) {
    switch (err) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
        case ENOTDIR: return ERROR_DIRECTORY;
        default: return ERROR_GEN_FAILURE;
    }
}

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& additions) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        // The name keeps its '=', so "PATH=" never matches an addition for "PATHX=". An entry
        // without '=' gives npos + 1 = 0, an empty name that every addition matches, so such an
        // entry is dropped whenever there is any addition.
        auto name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& add : additions) replaced = replaced || add.compare(0, name.size(), name) == 0;
        if (!replaced) env.push_back(std::move(entry));
    }
    // Additions go after the kept entries, so each one replaces the inherited value of its name.
    env.insert(env.end(), additions.begin(), additions.end());
    return env;
}

// The pointers point into the buffers of `strings`, so that vector must outlive the result and
// stay unchanged. The final nullptr ends the array, as spawn requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Spawns with the detached-start rules; returns the pid or sets *error.
pid_t spawn(const std::vector<std::string>& argv, const StartOptions& options, LONG* error) {
    if (argv.empty() || argv[0].empty()) {
        *error = ERROR_INVALID_PARAMETER;
        return -1;
    }
    std::error_code ec;
    if (!options.workingFolder.empty() && !std::filesystem::is_directory(options.workingFolder, ec)) {
        *error = ERROR_DIRECTORY;
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 0 opens /dev/null for reading and 1 and 2 for writing. closefrom then closes
    // every inherited descriptor from 3 up in the child.
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // SETSIGMASK with an empty set unblocks every signal, SETSIGDEF with a full set resets each to
    // its default action, and SETSID puts the child in a session of its own.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // argv is copied because pointers() needs writable buffers. args and env must stay alive until
    // the spawn call returns.
    auto args = argv;
    auto env = mergedEnvironment(options.environment);
    auto argp = pointers(args);
    auto envp = pointers(env);
    pid_t pid = -1;
    // A program name without '/' is searched for on PATH by posix_spawnp, while a name with a
    // slash is used as a path.
    bool search = argv[0].find('/') == std::string::npos;
    int rc = search ? posix_spawnp(&pid, argp[0], &actions, &attributes, argp.data(), envp.data())
                    : posix_spawn(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, so rc goes straight to
    // errorFromErrno.
    if (rc != 0) {
        *error = errorFromErrno(rc);
        return -1;
    }
    *error = ERROR_SUCCESS;
    return pid;
}

// A detached thread blocks in waitpid for this pid until the child exits, retrying after
// interruptions. This collects the child's exit and throws the status away.
void reapInBackground(pid_t pid) {
    std::thread([pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Both objects are allocated once and never freed, so they can still be used during static
// destruction.
std::mutex& hookMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

RestartHook& currentHook() {
    static RestartHook* hook = new RestartHook;
    return *hook;
}

// Writes the current time in seconds to restart-requested under runPath(), creating the folder
// first. Success needs both the open and the close to succeed.
bool recordRestartRequest() {
    std::error_code ec;
    std::filesystem::create_directories(runPath(), ec);
    FILE* file = std::fopen((runPath() / "restart-requested").c_str(), "w");
    if (!file) return false;
    std::fprintf(file, "%lld\n", static_cast<long long>(std::time(nullptr)));
    return std::fclose(file) == 0;
}

}  // namespace

std::optional<Process> Process::start(const std::vector<std::string>& argv, const StartOptions& options, LONG* error) {
    LONG local = ERROR_SUCCESS;
    // A null error pointer is allowed, in which case spawn writes into a local.
    pid_t pid = spawn(argv, options, error ? error : &local);
    if (pid < 0) return std::nullopt;
    return Process(pid);
}

LONG Process::startDetached(const std::vector<std::string>& argv, const StartOptions& options, pid_t* pidOut) {
    LONG error = ERROR_SUCCESS;
    pid_t pid = spawn(argv, options, &error);
    if (pid < 0) return error;
    if (pidOut) *pidOut = pid;
    // The child goes to a reaper at once, so the caller gets only the pid and cannot wait for the
    // exit.
    reapInBackground(pid);
    return ERROR_SUCCESS;
}

// The moved-from object gets pid -1, so its destructor, wait() and kill() do nothing.
Process::Process(Process&& other) noexcept : m_pid(other.m_pid), m_reaped(other.m_reaped) { other.m_pid = -1; }

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // A child this object still owns and has not reaped goes to the reaper before the other
        // pid is taken over, so it is not left unreaped.
        if (m_pid > 0 && !m_reaped) reapInBackground(m_pid);
        m_pid = std::exchange(other.m_pid, -1);
        m_reaped = other.m_reaped;
    }
    return *this;
}

Process::~Process() {
    if (m_pid > 0 && !m_reaped) reapInBackground(m_pid);
}

// A negative timeout blocks in waitpid, and any other timeout polls with WNOHANG every 5 ms until
// the deadline. A normal exit returns its code, and death by a signal returns 128 plus the signal
// number, e.g. 137 for SIGKILL. Timeouts, errors and an already reaped child give nullopt.
std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0 || m_reaped) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(m_pid, &status, timeout.count() < 0 ? 0 : WNOHANG);
        if (got == m_pid) {
            m_reaped = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (got < 0 && errno != EINTR) return std::nullopt;
        if (timeout.count() >= 0 && std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Once the child is reaped its pid is never signalled again, since the system may have reused it.
bool Process::kill(int signal) { return m_pid > 0 && !m_reaped && ::kill(m_pid, signal) == 0; }

// Splits on spaces and tabs and replaces each %s with the next argument wherever it appears in a
// word: "play %s --vol=%s" with {"a b", "7"} gives {"play", "a b", "--vol=7"}. A missing argument
// becomes empty, and a word left empty is dropped.
std::vector<std::string> argvFromFormat(std::string_view format, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv;
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] == ' ' || format[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        while (i < format.size() && format[i] != ' ' && format[i] != '\t') {
            if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
                if (next < arguments.size()) word += arguments[next];
                ++next;
                i += 2;
            } else {
                word += format[i++];
            }
        }
        if (!word.empty()) argv.push_back(std::move(word));
    }
    return argv;
}

// Returns the hook it replaces so the caller can restore it; an empty hook brings back the
// marker-file fallback.
RestartHook setRestartHook(RestartHook hook) {
    std::lock_guard lock(hookMutex());
    return std::exchange(currentHook(), std::move(hook));
}

BOOL ExitWindowsEx(UINT flags, DWORD) {
    // Only EWX_REBOOT, with or without EWX_FORCE, is accepted. EWX_FORCE changes nothing here, and
    // the second parameter is ignored.
    if ((flags & ~EWX_FORCE) != EWX_REBOOT) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    // The hook is copied under the lock and called after the lock is released, so a hook can
    // itself call setRestartHook without deadlocking.
    RestartHook hook;
    {
        std::lock_guard lock(hookMutex());
        hook = currentHook();
    }
    bool started = hook ? hook() : recordRestartRequest();
    if (!started) SetLastError(ERROR_GEN_FAILURE);
    return started ? 1 : 0;
}

namespace {
// Each priority step is five nice steps with the sign flipped, since a lower nice value runs
// sooner: priority 2 maps to nice -10.
constexpr int kNicePerLevel = 5;
// On Linux, a thread ID passed with PRIO_PROCESS to getpriority or setpriority addresses that
// single thread.
id_t currentThread() { return static_cast<id_t>(::syscall(SYS_gettid)); }
}  // namespace

int GetThreadPriority() {
    // getpriority can legitimately return -1, so errno is cleared first and checked instead of the
    // result. Integer division truncates, so nice 7 gives -1 and nice -3 gives 0.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, currentThread());
    return errno != 0 ? THREAD_PRIORITY_NORMAL : -nice / kNicePerLevel;
}

BOOL SetThreadPriority(int priority) {
    // The result is clamped to the nice range -20 to 19, so priority 15 asks for -20. Lowering
    // nice below its current value may need privileges, and a failure returns 0.
    const int nice = std::clamp(-priority * kNicePerLevel, -20, 19);
    return ::setpriority(PRIO_PROCESS, currentThread(), nice) == 0 ? 1 : 0;
}

}  // namespace host
