#pragma once
// The one place icon parsing touches input bytes. Every structure is copied
// out through read(), which refuses any range that does not lie wholly inside
// the input, so no parser can read past its file whatever offsets it holds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::icon {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Copies `count` bytes from `offset` into `out`; false (and `out`
    // unspecified) when any of them lies outside the input or cannot be read.
    virtual bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const = 0;

    // `count` bytes from `offset` as a vector; nullopt when out of range or
    // when `count` exceeds `limit` (callers cap what hostile sizes allocate).
    std::optional<std::vector<std::uint8_t>> readBytes(std::uint64_t offset, std::uint64_t count,
                                                       std::uint64_t limit) const;
};

// Bytes already in memory.
class SpanSource : public ByteSource {
public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint64_t size() const override { return m_bytes.size(); }
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override;

private:
    std::span<const std::uint8_t> m_bytes;
};

// A file read on demand with pread, so a large executable costs only the few
// kilobytes its headers and icons take.
class FileSource : public ByteSource {
public:
    // nullopt when `path` cannot be opened as a regular file.
    static std::optional<FileSource> open(const std::string& path);
    FileSource(FileSource&& other) noexcept;
    FileSource& operator=(FileSource&&) = delete;
    FileSource(const FileSource&) = delete;
    ~FileSource() override;

    std::uint64_t size() const override { return m_size; }
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override;

private:
    FileSource(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

}  // namespace host::icon
