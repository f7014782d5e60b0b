#pragma once
// A file descriptor owned by one object, with whole-buffer positional reads
// and writes (pread/pwrite never share a file position, so several threads
// may read through one descriptor).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace container {

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens for reading, or creates/truncates for writing. False on failure;
    // errorText() then says why (the caller adds the file name).
    bool openRead(const std::filesystem::path& path);
    bool create(const std::filesystem::path& path);
    bool isOpen() const { return m_fd >= 0; }

    // Reads exactly n bytes at offset; false on an I/O error or a short file.
    bool readAt(std::uint64_t offset, void* out, std::size_t n) const;
    // Reads up to n bytes at offset; returns the count or -1 on an I/O error.
    long long readSomeAt(std::uint64_t offset, void* out, std::size_t n) const;
    // Writes exactly n bytes at offset; false on failure.
    bool writeAt(std::uint64_t offset, const void* data, std::size_t n);
    // Size of the file, or -1 on failure.
    long long size() const;
    bool sync();
    // Closes the file; false when the close reports an error (network file
    // systems report failed writes there).
    bool close();

    // strerror text of the last failed call on this thread ("file too short"
    // for a short read).
    static std::string errorText();

private:
    int m_fd = -1;
};

}  // namespace container
