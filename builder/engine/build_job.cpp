/*
 * Derives a job's data and audio track and sector totals from its disc's track table, along with
 * the sector size its disc kind needs. It also names each audio track's WAV file beside the
 * container, so that a name too long for the track table is caught before anything is written. The
 * queue holds jobs in the order they were added, up to a fixed cap.
 */
#include "builder/engine/build_job.h"

#include "builder/audio/audio_format.h"
#include "common/container_files.h"
#include "container/format.h"

namespace builder::engine {

bool BuildJob::rawDataTracks() const {
    return disc.discKind == container::kDiscCdiBridge || disc.discKind == container::kDiscCdExtra;
}

bool BuildJob::multiTrack() const {
    return disc.trackCount > 1 || disc.discKind == container::kDiscAudio ||
           disc.discKind == container::kDiscCdExtra;
}

BuildJob NewJob(bool createFolder) {
    BuildJob job;
    job.createFolder = createFolder ? 1 : 0;
    return job;
}

void CountTracks(BuildJob& job) {
    job.dataTrackCount = 0;
    job.dataSectors = 0;
    job.audioTrackCount = 0;
    job.audioSectors = 0;
    for (std::size_t k = 0; k < job.disc.trackCount && k < cd::kMaxTracks; ++k) {
        const container::TrackEntry& t = job.disc.tracks[k];
        // An entry whose end is not past its start counts as zero sectors, so a malformed entry
        // cannot wrap the unsigned total.
        const std::uint32_t sectors = t.end > t.start ? t.end - t.start : 0;
        if (cd::isDataControl(t.type)) {
            ++job.dataTrackCount;
            job.dataSectors += sectors;
        } else {
            ++job.audioTrackCount;
            job.audioSectors += sectors;
        }
    }
    job.sectorSize = job.rawDataTracks() ? container::kRawSectorBytes : container::kSectorBytes;
    job.bytesPerCdFrame = audio::BytesPerCdFrame(job.targetFormat);
    // With no track of a kind on the disc, that kind's build flag is cleared whatever the wizard
    // set.
    if (job.dataTrackCount == 0) job.buildData = false;
    if (job.audioTrackCount == 0) job.buildAudio = false;
}

bool JobQueue::add(BuildJob job) {
    if (m_jobs.size() >= kMaxJobs) return false;
    m_jobs.push_back(std::move(job));
    return true;
}

void JobQueue::remove(std::size_t i) {
    if (i < m_jobs.size()) m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(i));
}

std::string WavPath(const BuildJob& job, std::size_t k) {
    const std::string folder = common::containerFolder(job.containerPath);
    const std::string name = job.containerPath.substr(folder.size());
    // The name is cut at its first dot, so "C:\IMAGES\X.TWK" with k = 1 gives "C:\IMAGES\X_2.WAV".
    return folder + name.substr(0, name.find('.')) + "_" + std::to_string(k + 1) + ".WAV";
}

std::optional<std::string> WavPathTooLong(const BuildJob& job) {
    for (std::size_t k = 0; k < job.disc.trackCount && k < cd::kMaxTracks; ++k) {
        if (cd::isDataControl(job.disc.tracks[k].type)) continue;
        std::string path = WavPath(job, k);
        // A path whose length equals the name field's size is refused too, leaving no room to
        // spare.
        if (path.size() >= container::kTrackNameBytes) return path;
    }
    return std::nullopt;
}

}  // namespace builder::engine
