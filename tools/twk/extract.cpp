// twk extract: the first data track as a plain image of 2048-byte sectors,
// from sector 0 (sectors below the first stored one are zeros).

#include <cstdio>
#include <vector>

#include "container/file_io.h"
#include "container/reader.h"
#include "tools/twk/commands.h"

namespace twk {

using namespace container;

int runExtract(const std::string& file, const std::string& output) {
    auto reader = ContainerReader::open(file);
    if (!reader) {
        std::fprintf(stderr, "twk extract: %s\n", reader.message().c_str());
        return 1;
    }
    const ReaderTrack* track = nullptr;
    for (const auto& t : (*reader)->tracks()) {
        if (t.entry.isData()) {
            track = &t;
            break;
        }
    }
    if (!track) {
        std::fprintf(stderr, "twk extract: %s: the container holds no data track\n", file.c_str());
        return 1;
    }
    File out;
    if (!out.create(output)) {
        std::fprintf(stderr, "twk extract: cannot create %s: %s\n", output.c_str(), File::errorText().c_str());
        return 1;
    }
    const std::uint32_t sectorBytes = track->entry.sectorBytes();
    std::vector<std::uint8_t> buf(kSectorsPerBlock * sectorBytes), plain(kSectorsPerBlock * kSectorBytes);
    Progress progress("extract");
    std::uint64_t at = 0;
    // Zeros up to the track's start: the system area is never stored.
    if (track->entry.start > 0 &&
        !out.writeAt(static_cast<std::uint64_t>(track->entry.start) * kSectorBytes - 1, "", 1)) {
        std::fprintf(stderr, "twk extract: cannot write %s: %s\n", output.c_str(), File::errorText().c_str());
        return 1;
    }
    at = static_cast<std::uint64_t>(track->entry.start) * kSectorBytes;
    for (std::uint32_t s = track->entry.start; s < track->storedEnd;) {
        const std::uint32_t n = std::min(kSectorsPerBlock - (s - track->entry.start) % kSectorsPerBlock,
                                         track->storedEnd - s);
        if (Status st = (*reader)->readSectors(s, n, buf); !st) {
            std::fprintf(stderr, "twk extract: %s\n", st.message().c_str());
            return 1;
        }
        const std::uint8_t* data = buf.data();
        if (sectorBytes != kSectorBytes) {
            for (std::uint32_t i = 0; i < n; ++i)
                std::copy_n(rawSectorUserData(buf.data() + i * sectorBytes), kSectorBytes, plain.data() + i * kSectorBytes);
            data = plain.data();
        }
        if (!out.writeAt(at, data, static_cast<std::size_t>(n) * kSectorBytes)) {
            std::fprintf(stderr, "twk extract: cannot write %s: %s\n", output.c_str(), File::errorText().c_str());
            return 1;
        }
        at += static_cast<std::uint64_t>(n) * kSectorBytes;
        s += n;
        progress.update(s - track->entry.start, track->storedEnd - track->entry.start);
    }
    progress.finish();
    if (!out.sync()) {
        std::fprintf(stderr, "twk extract: cannot write %s: %s\n", output.c_str(), File::errorText().c_str());
        return 1;
    }
    if (track->storedEnd < track->entry.end) {
        std::fprintf(stderr, "twk extract: %s: only sectors up to %u of %u are stored (the build stopped early); "
                     "%s ends there\n", file.c_str(), track->storedEnd, track->entry.end, output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace twk
