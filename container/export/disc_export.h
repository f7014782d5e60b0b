#pragma once
// Exports a container as a cue sheet and one binary file beside it
// (OUT.cue and OUT.bin): data tracks as raw 2352-byte sectors (or 2048-byte
// user data), audio tracks as CD audio decoded from their WAV files, with
// the disc's sessions and pregaps (export_plan.h says how the layout is
// found).
//
// Nothing is written until every track's source has been checked (data
// stored whole, every WAV file present and decodable). Both files are
// written under temporary names in their folder and renamed when complete,
// so a failed or interrupted export leaves earlier files of those names as
// they were.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "container/result.h"

namespace container::exporting {

struct ExportOptions {
    std::filesystem::path container;
    std::filesystem::path cue;  // must end in ".cue"; the binary file takes its name with ".bin"
    bool userData = false;      // data tracks as 2048-byte sectors (MODE1/2048)
    bool force = false;         // replace existing files
    unsigned workers = 0;       // threads that decode and encode data sectors (0: one per processor)
    // Set from any thread to cancel: the export stops after the piece it is
    // writing, removes what it wrote and fails with "the export was cancelled".
    const std::atomic<bool>* cancel = nullptr;
};

struct ExportSummary {
    std::filesystem::path bin;
    std::size_t tracks = 0;
    std::uint64_t sectors = 0;
};

// (sectors written, sectors in all); called from the calling thread.
using ExportProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The binary file that goes with a cue sheet path.
std::filesystem::path binPathFor(const std::filesystem::path& cue);

// Writes the export. Failures name the file, the track and the sector where
// one is at fault; an existing OUT.cue or OUT.bin without `force` is refused
// before anything is read.
Result<ExportSummary> exportDisc(const ExportOptions& options, const ExportProgress& progress = {});

}  // namespace container::exporting
