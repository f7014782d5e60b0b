#pragma once
// Test helper (header only, for tests that link solvane_common): the drive
// service as a child process in the foreground, ended with the test.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/drive_service.h"
#include "tests/test_support.h"

extern char** environ;

namespace testsupport {

// soldrive --foreground --exit-with-parent with its log in the test's scratch folder.
class ServiceProcess {
public:
    ~ServiceProcess() { stop(); }
    bool start(std::vector<std::string> extra = {}) {
        m_log = testsupport::scratch() / "soldrive.log";
        std::vector<std::string> args{testsupport::binPath("soldrive").string(), "--foreground", "--exit-with-parent"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, m_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        for (int i = 0; i < 300; ++i) {
            if (common::queryService()) return true;
            if (!running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool running() { return m_pid > 0 && ::waitpid(m_pid, &m_status, WNOHANG) == 0; }
    // Stops the service; its exit status (-1 when it was not running).
    int stop() {
        if (m_pid <= 0) return -1;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, &m_status, 0);
        m_pid = -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }
    pid_t pid() const { return m_pid; }
    std::string log() const { return testsupport::readFile(m_log); }

private:
    pid_t m_pid = -1;
    int m_status = 0;
    std::filesystem::path m_log;
};

}  // namespace testsupport
