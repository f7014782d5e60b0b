/*
 * Wraps a POSIX file descriptor with positioned reads and writes that retry after interruptions
 * and partial transfers. The descriptor is -1 when the file is closed, and a move hands it over,
 * leaving the source closed. A thread-local flag records whether the thread's last read failed
 * only by reaching the end of the file, so errorText can say "file too short" instead of the errno
 * text.
 */
#include "container/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace container {

namespace {
thread_local bool t_shortRead = false;
}

File::~File() { close(); }

File::File(File&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool File::openRead(const std::filesystem::path& path) {
    close();
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    t_shortRead = false;
    if (m_fd < 0) return false;
    struct stat st {};
    // Opening a folder read-only can succeed, so a folder is refused here, with EISDIR set for
    // errorText.
    if (fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close();
        errno = EISDIR;
        return false;
    }
    return true;
}

bool File::create(const std::filesystem::path& path) {
    close();
    t_shortRead = false;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return m_fd >= 0;
}

long long File::readSomeAt(std::uint64_t offset, void* out, std::size_t n) const {
    auto* p = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(m_fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            t_shortRead = false;
            return -1;
        }
        // pread returning 0 means end of file. The count so far is returned, and readAt decides
        // whether it is short.
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(done);
}

bool File::readAt(std::uint64_t offset, void* out, std::size_t n) const {
    const long long got = readSomeAt(offset, out, n);
    if (got < 0) return false;
    // The flag is set on every call, so a later full read clears a stale "file too short".
    t_shortRead = static_cast<std::size_t>(got) != n;
    return !t_shortRead;
}

bool File::writeAt(std::uint64_t offset, const void* data, std::size_t n) {
    t_shortRead = false;
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(m_fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    return true;
}

long long File::size() const {
    struct stat st {};
    if (fstat(m_fd, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool File::sync() { return ::fsync(m_fd) == 0; }

bool File::close() {
    // m_fd is cleared before closing, so the descriptor number is never closed twice, even when
    // close fails.
    const int fd = m_fd;
    m_fd = -1;
    // EINTR leaves the descriptor closed on Linux, so it is not a failure.
    return fd < 0 || ::close(fd) == 0 || errno == EINTR;
}

std::string File::errorText() { return t_shortRead ? "file too short" : std::strerror(errno); }

}  // namespace container
