#pragma once
// Writing one track of an export plan into the binary file: data tracks
// sector by sector from the container (raw sectors made whole with sync,
// header, EDC and parity), audio tracks from their WAV files.

#include <functional>
#include <memory>
#include <vector>

#include "container/export/export_plan.h"
#include "container/file_io.h"

namespace container::exporting {

// Called with the sectors written so far in the track; false stops the
// track there (the export was cancelled).
using SectorProgress = std::function<bool(std::uint64_t sectorsDone)>;

// The failure of a track that progress stopped.
Status cancelledStatus();

// Writes data track `track` at its file offset. `readers` are readers of one
// container, one per worker thread that decodes and encodes pieces of the
// track at once. Failures name the track (and the sector when one is at fault).
Status writeDataTrack(std::vector<std::unique_ptr<ContainerReader>>& readers, const ExportTrack& track, File& bin,
                      const SectorProgress& progress);

// Writes audio track `track` from its WAV file, decoded to CD audio; sectors
// the file does not cover are silence. Failures name the track and the file.
Status writeAudioTrack(const ContainerReader& reader, const ExportTrack& track, File& bin,
                       const SectorProgress& progress);

// The data sector `lba` of a track of `mode` (Mode1 or Mode2) that the
// container does not hold: empty user data, as a raw sector or 2048 zero bytes.
void emptyDataSector(ExportMode mode, bool userData, std::uint32_t lba, std::uint8_t* out);

}  // namespace container::exporting
