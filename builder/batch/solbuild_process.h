/*
 * Solbuild starts the solbuild binary with posix_spawn and sends its stdout and stderr to out.txt
 * and err.txt in the work folder's parent. Its status is collected once, through ended() or
 * wait(), and the destructor kills and reaps any run that was never waited for. SolbuildTest maps
 * drive C: to a scratch folder holding IMAGES and writes an empty container index before each
 * test.
 */
#pragma once
// Test support of solbuild's end-to-end tests: the real program run as a
// separate process, and a host root with drive C: and a catalogue.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/product_key.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"
#include "tests/test_support.h"

extern char** environ;

namespace builder::batch::batchtest {

namespace fs = std::filesystem;

// solbuild started in `workDir` with stdin from /dev/null, stdout and
// stderr into files.
class Solbuild {
public:
    // Every run in one test shares these two files and truncates them when it starts, so a run's
    // output must be read before the next run begins.
    Solbuild(const std::vector<std::string>& args, const fs::path& workDir) : m_out(workDir.parent_path() / "out.txt"),
                                                                              m_err(workDir.parent_path() / "err.txt") {
        std::vector<std::string> argv{testsupport::binPath("solbuild").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Only the child changes to workDir, so a build log written to the working directory lands
        // there.
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
        EXPECT_EQ(posix_spawn(&m_pid, cargv[0], &actions, nullptr, cargv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // Killing and then reaping keeps a run whose test failed early from outliving the test.
    ~Solbuild() {
        if (m_pid > 0 && !m_waited) {
            kill(m_pid, SIGKILL);
            wait();
        }
    }
    void signal(int sig) { kill(m_pid, sig); }
    pid_t pid() const { return m_pid; }
    // True once the process has ended (it is then reaped; wait() still answers).
    bool ended() {
        if (m_waited) return true;
        // While the child runs, WNOHANG makes waitpid return 0; that case and an error both count
        // as not ended.
        if (waitpid(m_pid, &m_status, WNOHANG) != m_pid) return false;
        m_waited = m_reaped = true;
        return true;
    }
    int wait() {
        if (!m_reaped) waitpid(m_pid, &m_status, 0);
        m_waited = m_reaped = true;
        // A signal death maps to 128 plus the signal, as shells do; SIGKILL (9) gives 137.
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }
    std::string out() const { return testsupport::readFile(m_out); }
    std::string err() const { return testsupport::readFile(m_err); }

private:
    pid_t m_pid = -1;
    bool m_waited = false;
    bool m_reaped = false;
    int m_status = 0;
    fs::path m_out, m_err;
};

class SolbuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::Drives::ensureDefaults();
        c = testsupport::scratch() / "c";
        work = testsupport::scratch() / "work";
        fs::create_directories(c / "IMAGES");
        fs::create_directories(work);
        // DOS paths such as C:\IMAGES\X then resolve under the test's scratch folder.
        ASSERT_EQ(host::Drives::setFolder('C', c), host::ERROR_SUCCESS);
        // The builder registers only where a catalogue exists.
        host::RegKey key = host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey);
        ASSERT_EQ(key.setString(common::kContainerIndex, ""), host::ERROR_SUCCESS);
    }
    fs::path c, work;
};

}  // namespace builder::batch::batchtest
