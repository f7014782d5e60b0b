// Any file as a track's WAV file: opened, its data found, read to the end and
// sought, never reading past what the data chunk or the buffer allows.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/track_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("track", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    auto track = player::TrackFile::open("/proc/self/fd/" + std::to_string(fd));
    if (!track || !track->findData()) return 0;
    std::vector<host::BYTE> buffer(4096);
    for (int i = 0; i < 64 && track->remaining() > 0; ++i) {
        const long got = track->read(buffer.data(), static_cast<host::DWORD>(buffer.size()));
        if (got > static_cast<long>(buffer.size())) std::abort();
        if (got <= 0) break;
    }
    (void)track->skipFromDataStart(static_cast<host::DWORD>(size / 3));
    (void)track->read(buffer.data(), static_cast<host::DWORD>(buffer.size()));
    return 0;
}
