// Audio tracks: the WAV file decoded to CD audio fills the sectors the
// container's track covers; what it does not reach, and the sectors the
// track table leaves before the next track, are silence.

#include <algorithm>
#include <cstring>

#include "container/export/track_writers.h"
#include "container/export/wav_audio_source.h"

namespace container::exporting {

namespace {
constexpr std::uint32_t kAudioPieceSectors = 256;
}

Status writeAudioTrack(const ContainerReader& reader, const ExportTrack& track, File& bin,
                       const SectorProgress& progress) {
    const ReaderTrack& stored = reader.tracks()[track.entry];
    const std::string name = "track " + std::to_string(track.number);
    auto path = reader.wavPath(track.entry);
    if (!path) return Status::failure(name + ": " + path.message());
    auto source = WavAudioSource::open(*path);
    if (!source) return Status::failure(name + ": " + path->string() + ": " + source.message());
    // The WAV file holds the sectors from the track's start to its end.
    const std::uint32_t audioFrom = std::max(stored.entry.start, track.from);
    const std::uint32_t audioTo = std::min(stored.entry.end, track.to);
    std::vector<std::uint8_t> buffer(std::size_t{kAudioPieceSectors} * kRawSectorBytes);
    for (std::uint32_t first = track.from; first < track.to;) {
        const std::uint32_t count = std::min(kAudioPieceSectors, track.to - first);
        std::fill(buffer.begin(), buffer.end(), 0);
        const std::uint32_t from = std::max(first, audioFrom), to = std::min(first + count, audioTo);
        if (from < to) {
            std::uint8_t* out = buffer.data() + std::size_t{from - first} * kRawSectorBytes;
            auto got = (*source)->read(out, std::size_t{to - from} * kRawSectorBytes);
            if (!got) return Status::failure(name + ": " + path->string() + ": " + got.message());
        }
        if (!bin.writeAt(track.fileOffset + std::uint64_t{first - track.from} * kRawSectorBytes, buffer.data(),
                         std::size_t{count} * kRawSectorBytes))
            return Status::failure("cannot write " + name + ": " + File::errorText());
        first += count;
        if (progress && !progress(first - track.from)) return cancelledStatus();
    }
    return {};
}

}  // namespace container::exporting
