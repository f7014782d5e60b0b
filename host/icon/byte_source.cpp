/*
 * Bounds-checked reads over input held in memory or in a regular file; both read() overrides
 * refuse a range not wholly inside the input, and readBytes() adds a size cap before allocating.
 */
#include "host/icon/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::icon {

namespace {

bool inRange(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    // Compares offset with size first so offset + count is never computed and cannot wrap: size
    // 100, offset 90, count 20 fails as 20 > 10.
    return offset <= size && count <= size - offset;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ByteSource::readBytes(std::uint64_t offset,
                                                               std::uint64_t count,
                                                               std::uint64_t limit) const {
    // The cap is checked before the vector is made, so a hostile count allocates nothing; a zero
    // count gives an empty vector without a read.
    if (count > limit || !inRange(offset, count, size())) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    if (count && !read(offset, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

bool SpanSource::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    if (!inRange(offset, count, m_bytes.size())) return false;
    if (count) std::memcpy(out, m_bytes.data() + offset, count);
    return true;
}

std::optional<FileSource> FileSource::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Only regular files, whose st_size is their byte count, are accepted.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return FileSource(fd, static_cast<std::uint64_t>(st.st_size));
}

FileSource::FileSource(FileSource&& other) noexcept : m_fd(other.m_fd), m_size(other.m_size) {
    // The moved-from source gets -1 so only one destructor closes the descriptor.
    other.m_fd = -1;
}

FileSource::~FileSource() {
    if (m_fd >= 0) ::close(m_fd);
}

bool FileSource::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    if (!inRange(offset, count, m_size)) return false;
    std::size_t done = 0;
    while (done < count) {
        // pread may return fewer bytes than asked, so the loop continues from where it stopped.
        const ssize_t n = pread(m_fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A file that shrank since it was opened ends here as a short read.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace host::icon
