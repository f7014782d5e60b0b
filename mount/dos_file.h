#pragma once
// Buffered file streams opened by DOS path, the way the catalogue reads and
// updates container files.

#include <cstdio>
#include <memory>
#include <string_view>

namespace mount {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

enum class OpenError { None, NotFound, AccessDenied, Other };

// Opens `dosPath` with an fopen mode ("rb", "r+b"). Null on failure, with
// *error telling whether access was denied (read-only file or folder), the
// path does not name an existing file, or something else failed.
FilePtr openDosFile(std::string_view dosPath, const char* mode, OpenError* error = nullptr);

// Reads up to `size` bytes at `offset`; the count actually read.
std::size_t readAt(std::FILE* file, long offset, void* out, std::size_t size);

}  // namespace mount
