#pragma once
// The disc generator's model: what goes on a test disc, and writing it as a
// cue sheet with one binary file of 2352-byte sectors (the form every cue
// reader takes), plus the damaged-range sidecar when asked.
//
// Every byte is a function of the options: audio comes from a seeded
// synthesiser, file systems are made with fixed dates, so the same options
// give the same files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/drives/cd_image.h"

namespace mkdisc {

enum class DiscKind { Data, Mixed, Audio, CdExtra, CdiBridge, MultiData };

// "data", "mixed", "audio", "cd-extra", "cdi-bridge", "multi-data".
std::optional<DiscKind> kindFromName(const std::string& name);

struct Options {
    DiscKind kind = DiscKind::Data;
    std::filesystem::path cuePath;          // OUT.cue; the binary is OUT.bin
    std::optional<std::filesystem::path> folder;  // data content; a small generated tree when absent
    std::string label = "SOLVANE_DISC";
    bool autorun = false;          // add AUTORUN.INF naming DISC.ICO, and the icon
    int audioTracks = -1;          // -1: the kind's default
    double trackSeconds = 4.0;     // length of each audio track
    std::uint32_t fillerMiB = 0;   // extra data in the file system (large discs)
    std::vector<host::cd::DamagedRange> damaged;
};

struct TrackPlan {
    host::cd::TrackMode mode = host::cd::TrackMode::Audio;
    int session = 1;
    std::uint32_t pregap = 0;   // generated pregap sectors (a new session's first track)
    std::uint32_t startLba = 0;
    std::uint32_t sectors = 0;
};

// Writes the disc. False with *error saying what failed (a missing tool,
// an unwritable file, too many tracks).
bool writeDisc(const Options& options, std::vector<TrackPlan>* plan, std::string* error);

}  // namespace mkdisc
