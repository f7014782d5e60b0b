#pragma once
// A named lock shared by every process of a host root, for read-modify-write
// sequences that span several registry calls (and the work that must follow
// them, such as a drive service rescan) and so cannot be one transaction.
//
// Design: an exclusive flock on run/<name>.lock, taken by the first holder in
// a process and released by the last. Inside one process the lock is
// recursive: the thread that holds it may take it again (nested helpers each
// take it), other threads of the process wait for it as other processes do.
// The kernel releases it when a holder dies, so a crash never leaves it stuck.

#include <string>
#include <string_view>

namespace host {

class RootLock {
public:
    // Blocks until this thread holds the lock `name` of the current host
    // root. When the lock file cannot be opened (no host root folder that
    // can be created), the object does not hold the lock: held() is false and
    // error() says which file failed; callers go on unlocked then, as they
    // did before there was a lock.
    explicit RootLock(std::string_view name);
    ~RootLock();
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;

    bool held() const { return m_held; }
    const std::string& error() const { return m_error; }

private:
    std::string m_name;
    std::string m_error;
    bool m_held = false;
};

}  // namespace host
