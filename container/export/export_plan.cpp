/*
 * Works out an export's layout from a container reader. planExport builds one ExportTrack per
 * container track, in order, choosing its mode, control byte and disc range, and it stretches each
 * previous track up to the next one's start. It then lays the tracks back to back in the binary
 * file through fileOffset. totalSectors and fileBytes sum that layout.
 */
#include "container/export/export_plan.h"

#include <array>

namespace container::exporting {

std::uint64_t ExportPlan::totalSectors() const {
    std::uint64_t sum = 0;
    for (const auto& t : tracks) sum += t.sectors();
    return sum;
}

std::uint64_t ExportPlan::fileBytes() const {
    // Because tracks sit back to back, the file's size is the last track's offset plus its length.
    // An empty plan gives 0.
    return tracks.empty() ? 0 : tracks.back().fileOffset + std::uint64_t{tracks.back().sectors()} * tracks.back().sectorBytes();
}

namespace {

Status trackFault(std::size_t k, const std::string& what) {
    // k is zero-based and is shown one-based, to match the cue sheet's track numbers.
    return Status::failure("track " + std::to_string(k + 1) + ": " + what);
}

// Mode of a raw track from the mode byte of its first stored sector.
Result<ExportMode> rawTrackMode(ContainerReader& reader, std::size_t k) {
    const ReaderTrack& t = reader.tracks()[k];
    std::array<std::uint8_t, kRawSectorBytes> sector{};
    if (Status s = reader.readSectors(t.entry.start, 1, sector); !s) return s;
    // Byte 15 of a raw sector is its mode byte: 2 means Mode 2, and any other value is taken as
    // Mode 1.
    return sector[15] == 2 ? ExportMode::Mode2 : ExportMode::Mode1;
}

}  // namespace

Result<ExportPlan> planExport(ContainerReader& reader, bool userData) {
    const auto& tracks = reader.tracks();
    const Header& header = reader.header();
    ExportPlan plan;
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const ReaderTrack& t = tracks[k];
        ExportTrack e;
        e.entry = k;
        e.number = static_cast<int>(k + 1);
        // A multi-track header gives each track its own control byte from the table of contents.
        // Otherwise every track shares the header's single byte.
        e.control = header.isMultiTrack() ? header.toc[k].control : header.control;
        if (t.entry.isAudio()) {
            e.mode = ExportMode::Audio;
        } else {
            if (t.leftOut) return trackFault(k, "the image was built without its data tracks; no data is stored");
            if (t.storedEnd < t.entry.end)
                return trackFault(k, "only sectors " + std::to_string(t.entry.start) + " to " +
                                         std::to_string(t.storedEnd) + " of " + std::to_string(t.entry.start) +
                                         " to " + std::to_string(t.entry.end) +
                                         " are stored (the build stopped early or the file was cut short)");
            // Only raw tracks with at least one sector are read. A 2048-byte stored track has no
            // mode byte and is taken as Mode 1.
            if (t.entry.sectorBytes() == kRawSectorBytes && t.entry.end > t.entry.start) {
                auto mode = rawTrackMode(reader, k);
                if (!mode) return mode.status();
                e.mode = *mode;
            } else {
                e.mode = ExportMode::Mode1;
            }
            e.userData = userData;
        }
        // A first data track is stored from sector 16 on, its start raised
        // there from the disc's 0.
        e.index1 = k == 0 && t.entry.isData() && t.entry.start <= kFirstStoredSector ? 0 : t.entry.start;
        // Only the first track's file part starts at sector 0. Every other track starts at its
        // INDEX 01, so no later track gets INDEX 00.
        e.from = k == 0 ? 0 : e.index1;
        e.to = t.entry.end;
        if (k > 0) {
            ExportTrack& previous = plan.tracks.back();
            if (e.index1 <= previous.index1)
                return trackFault(k, "starts at sector " + std::to_string(e.index1) + ", not after track " +
                                         std::to_string(k) + " (sector " + std::to_string(previous.index1) + ")");
            // With gap = 11250 + 150 = 11400, a data track whose index1 is at least the previous
            // index1 + 11401 gets session 2 and a 150-sector PREGAP. The audio track before it
            // then ends 11400 sectors before the data track's index1.
            const bool dataSession = header.discKind == kDiscCdExtra && k + 1 == tracks.size() && t.entry.isData() &&
                                     previous.mode == ExportMode::Audio;
            const std::uint32_t gap = kSessionGapSectors + kSessionPregapSectors;
            if (dataSession && e.index1 >= previous.index1 + gap + 1) {
                e.session = 2;
                e.pregap = kSessionPregapSectors;
                previous.to = e.index1 - gap;
                plan.sessions = true;
            } else {
                previous.to = e.index1;
            }
        }
        // Keeps sectors() from wrapping when the container's end lies below index1; the track is
        // left empty instead.
        if (e.to < e.index1) e.to = e.index1;
        plan.tracks.push_back(e);
    }
    // Tracks are laid end to end in plan order, each taking its sector count times its own sector
    // size.
    std::uint64_t offset = 0;
    for (auto& e : plan.tracks) {
        e.fileOffset = offset;
        offset += std::uint64_t{e.sectors()} * e.sectorBytes();
    }
    return plan;
}

}  // namespace container::exporting
