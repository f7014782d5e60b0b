#include "host/root/root_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "host/root/root.h"

namespace host {
namespace {

// One per lock name in this process: the recursive mutex orders the threads,
// the file descriptor carries the lock between processes while depth > 0.
struct ProcessLock {
    std::recursive_mutex mutex;
    int depth = 0;
    int fd = -1;
};

ProcessLock& processLock(const std::string& name) {
    static std::mutex tableMutex;
    static std::map<std::string, ProcessLock> table;
    std::lock_guard lock(tableMutex);
    return table[name];
}

}  // namespace

RootLock::RootLock(std::string_view name) : m_name(name) {
    ProcessLock& lock = processLock(m_name);
    lock.mutex.lock();
    if (lock.depth > 0) {
        ++lock.depth;
        m_held = true;
        return;
    }
    const std::filesystem::path path = runPath() / (m_name + ".lock");
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    int rc = -1;
    if (fd >= 0) {
        while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
    }
    if (fd < 0 || rc != 0) {
        m_error = "cannot lock " + path.string() + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        lock.mutex.unlock();
        return;
    }
    lock.fd = fd;
    lock.depth = 1;
    m_held = true;
}

RootLock::~RootLock() {
    if (!m_held) return;
    ProcessLock& lock = processLock(m_name);
    if (--lock.depth == 0) {
        ::close(lock.fd);  // closing the only descriptor releases the flock
        lock.fd = -1;
    }
    lock.mutex.unlock();
}

}  // namespace host
