/*
 * Estimates a disc's compressed data size by sampling its first data track. It reads up to 25
 * evenly spaced 16-sector samples and compresses each one as a single block. It then turns the
 * summed compressed sizes into a percentage and applies that percentage to the job's data size in
 * megabytes. A failed read asks Retry/Cancel until the read succeeds, and Cancel marks the outcome
 * cancelled.
 */
#include "builder/wizard/compression_estimate.h"

#include <algorithm>
#include <vector>

#include "builder/audio/audio_strings.h"
#include "builder/cd/cd_strings.h"
#include "container/compressor.h"

namespace builder::wizard {

namespace {

constexpr std::uint32_t kSampleSectors = 16;
constexpr std::size_t kBlockBytes = kSampleSectors * 2048;  // 32768

const container::TrackEntry* firstDataTrack(const engine::BuildJob& job) {
    // The scan is capped at cd::kMaxTracks, so a track count above the table's size never indexes
    // past it; with no data track the outcome keeps megabytes empty.
    for (std::size_t k = 0; k < job.disc.trackCount && k < cd::kMaxTracks; ++k)
        if (cd::isDataControl(job.disc.tracks[k].type)) return &job.disc.tracks[k];
    return nullptr;
}

}  // namespace

EstimateOutcome EstimateCompressedSize(cd::CdAccess& access, const engine::BuildJob& job) {
    EstimateOutcome outcome;
    const container::TrackEntry* track = firstDataTrack(job);
    if (!track) return outcome;
    std::vector<std::uint8_t> sample(kBlockBytes), packed(container::compressBound(kBlockBytes));
    container::CompressWorkArea work(kBlockBytes);
    // Signed: a track shorter than 32 sectors gives a negative step, and its
    // first sample already passes the end.
    const std::int64_t step = (static_cast<std::int64_t>(job.dataSectors) - 32) / 25;
    std::uint64_t sum = 0;
    std::uint32_t n = 0;
    // Example: 2532 data sectors give a step of (2532 - 32) / 25 = 100, so samples start at 16,
    // 116, ..., 2416.
    for (int j = 0; j < 25; ++j) {
        const std::int64_t s = 16 + j * step;
        if (s < 0 || s + kSampleSectors > track->end) break;
        // Retries the same sample for as long as Retry is chosen; any other answer ends the
        // estimate as cancelled.
        while (!access.ReadSectors(job.letter(), static_cast<std::uint32_t>(s), kSampleSectors, sample.data(),
                                   cd::ReadMode::Data)) {
            const std::string text = audio::kAudioStrings.format(120, {job.letter()});
            if (access.messages().show(text, cd::kBuilderCaption, host::MB_RETRYCANCEL | host::MB_ICONSTOP) !=
                host::IDRETRY) {
                outcome.cancelled = true;
                return outcome;
            }
        }
        // Capping at the block size counts an incompressible block at its own size, never at the
        // larger packed size.
        sum += std::min(container::compressBlock(packed, sample, work), kBlockBytes);
        ++n;
    }
    if (n == 0) return outcome;
    // Example: a sum of 327680 over 25 blocks gives 327680 x 100 / 819200 = 40 percent; 2532
    // sectors give 5185536 / 1048576 = 4, plus 1 = 5 MB; the estimate is 40 x 5 / 100 = 2.
    const std::uint64_t percent = sum * 100 / (std::uint64_t{n} * kBlockBytes);
    const std::uint64_t dataMb = std::uint64_t{job.dataSectors} * 2048 / 1048576 + 1;
    outcome.megabytes = static_cast<std::uint32_t>(percent * dataMb / 100);
    return outcome;
}

}  // namespace builder::wizard
