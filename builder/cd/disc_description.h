#pragma once
// The disc description of a build job that CD access and disc analysis fill:
// the source drive, the track list, the disc kind and the track ends.

#include <array>
#include <cstdint>
#include <string>

#include "container/format.h"

namespace builder::cd {

inline constexpr std::size_t kMaxTracks = container::kTrackCount;  // 70

struct DiscDescription {
    std::uint8_t driveNumber = 0;  // 1 for A:; the letter is driveNumber + 0x40
    std::string volumeLabel;       // at most 32 characters
    std::uint16_t discKind = 0;
    std::uint32_t totalSectors = 0;
    std::uint16_t trackCount = 0;
    std::uint8_t firstTrack = 0, lastTrack = 0;
    std::uint32_t leadOut = 0;
    // start, end and, until the build, the TOC's control byte as type.
    container::TrackTable tracks{};
    bool binarySearch = false;
    // The end the table of contents gave a track that the binary search
    // then ended earlier (its first unreadable sector); 0 for the others.
    std::array<std::uint32_t, kMaxTracks> tocEnds{};

    char letter() const { return static_cast<char>(driveNumber + 0x40); }
};

inline bool isDataControl(std::uint8_t control) { return (control & 0x40) != 0; }

}  // namespace builder::cd
