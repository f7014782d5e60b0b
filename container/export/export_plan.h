#pragma once
// Where each sector of an exported disc comes from: the layout of the cue
// sheet and its one binary file, worked out from the container alone.
//
// The container keeps each track from its table-of-contents start to the
// next track's start minus one, data tracks from sector 16 on, and no session
// gap. The export gives every track its whole run of disc sectors again:
// the first track starts at sector 0, each other track runs up to the next
// one's start, and a CD-Extra disc's data session gets its session gap and
// its 2-second pregap back (the disc then had its first session end 11400
// sectors before the data track, as such discs are mastered). Sectors the
// container does not hold are made up: an empty data sector of the track's
// mode, or silence.

#include <cstdint>
#include <string>
#include <vector>

#include "container/reader.h"
#include "container/result.h"

namespace container::exporting {

enum class ExportMode { Audio, Mode1, Mode2 };

// Sectors between a CD-Extra disc's first session end and its data track:
// the first session's lead-out (6750), the second's lead-in (4500) and the
// data track's pregap (150).
inline constexpr std::uint32_t kSessionGapSectors = 6750 + 4500;
inline constexpr std::uint32_t kSessionPregapSectors = 150;

struct ExportTrack {
    std::size_t entry = 0;         // index into ContainerReader::tracks()
    int number = 1;                // track number in the cue sheet
    ExportMode mode = ExportMode::Audio;
    bool userData = false;         // data written as 2048-byte sectors (MODE1/2048)
    std::uint8_t control = 0;      // control/ADR byte of the disc's table of contents
    int session = 1;
    std::uint32_t pregap = 0;      // sectors before `from` that the file does not hold (PREGAP)
    std::uint32_t from = 0;        // first disc sector in the file (INDEX 00 when below index1)
    std::uint32_t index1 = 0;      // INDEX 01
    std::uint32_t to = 0;          // one past the last disc sector in the file
    std::uint64_t fileOffset = 0;  // of sector `from` in the binary file

    std::uint32_t sectorBytes() const { return userData ? 2048 : 2352; }
    std::uint32_t sectors() const { return to - from; }
};

struct ExportPlan {
    std::vector<ExportTrack> tracks;
    bool sessions = false;  // the sheet names sessions (a CD-Extra disc)
    std::uint64_t totalSectors() const;
    std::uint64_t fileBytes() const;
};

// The layout for `reader`'s container; `userData` writes data tracks as
// 2048-byte sectors. Reads the first stored sector of each raw track to tell
// Mode 1 from Mode 2. Fails, naming the track, for a data track the build
// left out or stored short, and for a track table whose tracks overlap.
Result<ExportPlan> planExport(ContainerReader& reader, bool userData);

}  // namespace container::exporting
