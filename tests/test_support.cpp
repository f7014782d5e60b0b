/*
 * Runs child processes for tests and provides path and file helpers for the per-test host root.
 * run spawns a program with its standard streams redirected, feeds stdin and collects stdout and
 * stderr in one poll loop, then reaps the child. runCommand, runProgram and runOnTerminal differ
 * only in what they pass to run. root and scratch depend on SOLVANE_ROOT, which the test main sets
 * for each test case.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

// Throws rather than falling back to another folder, so a test linked without the per-test main
// fails instead of running somewhere it was not given.
std::filesystem::path root() {
    const char* value = std::getenv("SOLVANE_ROOT");
    if (!value) throw std::runtime_error("SOLVANE_ROOT is not set; link solvane_testing's main");
    return value;
}

// The folder sits beside the root, inside the test's temporary area, so it is not part of the host
// root. It is created on each call and removed along with that area.
std::filesystem::path scratch() {
    auto dir = root().parent_path() / "scratch";
    std::filesystem::create_directories(dir);
    return dir;
}

std::filesystem::path binPath(const std::string& program) {
    return std::filesystem::path(SOLVANE_BIN_DIR) / program;
}

namespace {

// Runs argv with `stdinFd` (when >= 0) or a pipe fed with `input` as stdin.
RunResult run(const std::vector<std::string>& argv, const std::string& input, int stdinFd) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinFd >= 0 ? stdinFd : inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends at once. If it kept a writer open, the output pipes would
    // never reach end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result;
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = "cannot start " + argv[0];
        return result;
    }
    // Feed stdin and drain both outputs together so neither side blocks.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    // With SIGPIPE ignored, writing to a child that has stopped reading fails with an error
    // instead of killing the test process. The setting stays in force for the rest of the process.
    int inFd = inPipe[1];
    // With no input, or with a stdin given by the caller, the write end is closed at once, so a
    // child reading stdin sees end of file instead of waiting.
    if (input.empty() || stdinFd >= 0) {
        close(inFd);
        inFd = -1;
    }
    // open counts the output pipes still being read. The loop ends once both have reached end of
    // file and stdin is done. Closed descriptors are set to -1, which poll skips.
    int open = 2;
    while (open > 0 || inFd >= 0) {
        pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                (i == 0 ? outPipe[0] : errPipe[0]) = -1;
                --open;
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            // A short write leaves the rest for the next round. A failed write, such as one to a
            // child that has exited, drops the remaining input.
            if (n <= 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // For example, a child killed by signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace

RunResult runCommand(const std::vector<std::string>& argv, const std::string& input) {
    return run(argv, input, -1);
}

RunResult runOnTerminal(const std::vector<std::string>& argv, const std::string& typed) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) || unlockpt(master)) throw std::runtime_error("no pseudo-terminal");
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    // The typed bytes wait in the terminal's input buffer before the child starts, so the child
    // reads them as if a person typed them.
    if (!typed.empty() && write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
        throw std::runtime_error("cannot type on the pseudo-terminal");
    RunResult result = run(argv, {}, slave);
    close(slave);
    close(master);
    return result;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input) {
    std::vector<std::string> argv{binPath(program).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, input);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The child exits at once and waitpid reaps it, so its id no longer names a live process.
long deadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace testsupport
