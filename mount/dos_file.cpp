/*
 * Opens files by DOS path through the host path mapping. An fopen failure is sorted by errno into
 * a few kinds of error. readAt combines a seek and a read.
 */
#include "mount/dos_file.h"

#include <cerrno>

#include "host/drives/dos_path.h"

namespace mount {

FilePtr openDosFile(std::string_view dosPath, const char* mode, OpenError* error) {
    OpenError local = OpenError::None;
    // Writes go to the caller's error when one is given and to a local otherwise, so no later line
    // needs a null check.
    OpenError& err = error ? *error : local;
    auto host = host::DosPath::toHost(dosPath);
    // A DOS path with no host mapping is reported as NotFound.
    if (!host) {
        err = OpenError::NotFound;
        return nullptr;
    }
    FilePtr file(std::fopen(host->c_str(), mode));
    if (!file) {
        // EACCES, EROFS and EPERM mean access denied; ENOENT and ENOTDIR mean not found; anything
        // else is Other.
        err = errno == EACCES || errno == EROFS || errno == EPERM ? OpenError::AccessDenied
              : errno == ENOENT || errno == ENOTDIR                ? OpenError::NotFound
                                                                   : OpenError::Other;
        return nullptr;
    }
    err = OpenError::None;
    return file;
}

std::size_t readAt(std::FILE* file, long offset, void* out, std::size_t size) {
    // A failed seek reports 0 bytes read, the same as reading nothing.
    if (std::fseek(file, offset, SEEK_SET) != 0) return 0;
    return std::fread(out, 1, size, file);
}

}  // namespace mount
