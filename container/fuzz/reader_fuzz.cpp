// Any file as a container: opening, reading every sector the reader claims to
// hold, and verifying must fail cleanly or succeed — never crash or touch
// memory it does not own.

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "container/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("container", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    auto reader = container::ContainerReader::open(path);
    if (!reader) return 0;
    std::vector<std::uint8_t> buf(16 * container::kRawSectorBytes);
    for (const auto& t : (*reader)->tracks()) {
        if (!t.entry.isData()) {
            (void)(*reader)->wavPath(&t - (*reader)->tracks().data());
            continue;
        }
        // Every sector once, then a few multi-sector reads (bounded work per input).
        const std::uint32_t end = std::min(t.storedEnd, t.entry.start + 4096);
        for (std::uint32_t s = t.entry.start; s < end; ++s) (void)(*reader)->readSectors(s, 1, buf);
        for (std::uint32_t s = t.entry.start; s + 16 <= end; s += 13) (void)(*reader)->readSectors(s, 16, buf);
    }
    (void)(*reader)->verify();
    return 0;
}
