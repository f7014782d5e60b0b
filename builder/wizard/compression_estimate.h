#pragma once
// The data options page's Estimate: compresses 16-sector samples spread over
// the first data track and scales their ratio to the data size.

#include <cstdint>
#include <optional>

#include "builder/cd/cd_access.h"
#include "builder/engine/build_job.h"

namespace builder::wizard {

struct EstimateOutcome {
    bool cancelled = false;                // Cancel in the read-error box: the wizard ends
    std::optional<std::uint32_t> megabytes;  // nothing when no sample fits the track
};

// Samples j = 0..24 at sector 16 + j x ((data sectors - 32) div 25) of the
// job's first data track, stopping at the first sample that would pass the
// track's end; each 16 sectors read in data mode (message 120 with Retry and
// Cancel when that fails) and compressed as one 32768-byte block. The
// estimate is (sum x 100 / (n x 32768)) x (data sectors x 2048 / 1 MiB + 1) / 100.
EstimateOutcome EstimateCompressedSize(cd::CdAccess& access, const engine::BuildJob& job);

}  // namespace builder::wizard
