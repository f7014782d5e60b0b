// Reading the source disc during a build: blocks of sectors with the read
// error box, and the check that the job's disc is in the drive.
#include <cstring>

#include "builder/audio/audio_strings.h"
#include "builder/cd/cd_strings.h"
#include "builder/cd/disc_analysis.h"
#include "builder/engine/build_engine.h"
#include "builder/engine/engine_strings.h"
#include "host/drives/drives.h"

namespace builder::engine {

// Ignore is offered only when the job ignores errors. Each box advances m_discGeneration whatever
// the answer, because the disc may be swapped while the box is up.
int BuildEngine::ErrorBox(const BuildJob& job, const std::string& text) {
    const host::UINT buttons = job.ignoreErrors() ? host::MB_ABORTRETRYIGNORE : host::MB_RETRYCANCEL;
    const int answer = m_ctx.messages.show(text, cd::kBuilderCaption, buttons | host::MB_ICONSTOP);
    ++m_discGeneration;
    // A box that could not be shown is taken as Cancel rather than a retry forever.
    if (answer == host::IDCANCEL || answer == host::IDABORT || answer == 0) Cancel();
    // The raw answer goes back so callers can tell Ignore from Retry. After Cancel or Abort they
    // rely on m_cancelled instead.
    return answer;
}

// Returns how many sectors were stored. That is count on success, fewer when a sector-by-sector
// read stops at the first bad sector, and 0 once cancelled. Without binary search no box is shown:
// the track end is not exact, so a failure only means the track ends early.
std::uint32_t BuildEngine::ReadBlock(BuildJob& job, std::uint32_t start, std::uint32_t count, unsigned char* buffer,
                                     cd::ReadMode mode) {
    if (m_ctx.access.ReadSectors(job.letter(), start, count, buffer, mode)) return count;
    if (!job.binarySearch()) return readOneByOne(job, start, count, buffer, mode, false);
    // The track ends are exact: a failure is a real read error.
    for (;;) {
        const int answer = ErrorBox(job, audio::kAudioStrings.format(120, {job.letter()}));
        if (m_cancelled) return 0;
        // The disc is checked after every box and before any retry, so a retry never reads a
        // different disc. This check may show boxes of its own until the right disc is in or the
        // build is cancelled.
        CheckSourceDisc(job);
        if (m_cancelled) return 0;
        // Ignore reads sector by sector with zero fill, so the block comes back full length.
        if (answer == host::IDIGNORE) return readOneByOne(job, start, count, buffer, mode, true);
        if (m_ctx.access.ReadSectors(job.letter(), start, count, buffer, mode)) return count;
    }
}

std::uint32_t BuildEngine::readOneByOne(BuildJob& job, std::uint32_t start, std::uint32_t count,
                                        unsigned char* buffer, cd::ReadMode mode, bool zeroFill) {
    // Offsets are computed in size_t. For example, with 2352-byte sectors an index of 2,000,000
    // gives about 4.7e9 bytes, past the 32-bit range.
    const std::uint32_t size = cd::sectorSize(mode);
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char* sector = buffer + static_cast<std::size_t>(i) * size;
        // Each sector gets two attempts, and the second runs only if the first fails.
        const bool read = m_ctx.access.ReadSectors(job.letter(), start + i, 1, sector, mode) ||
                          m_ctx.access.ReadSectors(job.letter(), start + i, 1, sector, mode);
        if (read) continue;
        if (!zeroFill) return i;  // the first unreadable sector ends the track
        // With zero fill, an unreadable sector becomes zeros and the loop goes on, so count is
        // returned.
        std::memset(sector, 0, size);
    }
    return count;
}

// A disc with a data track is identified by its volume label, read from the root such as "G:\". An
// audio-only disc is compared by its table of contents instead: the same track count and the same
// start for every track. Failing to read either counts as a mismatch.
bool BuildEngine::sourceDiscMatches(const BuildJob& job) {
    const char root[] = {job.letter(), ':', '\\', '\0'};
    if (cd::HasDataTrack(m_source)) {
        char label[64] = {};
        return host::GetVolumeInformation(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0) &&
               job.disc.volumeLabel == label;
    }
    cd::DiscDescription inDrive;
    inDrive.driveNumber = job.disc.driveNumber;
    if (m_ctx.access.ReadToc(job.letter(), inDrive) != cd::TocResult::Ok) return false;
    if (inDrive.trackCount != m_source.trackCount) return false;
    // Bounding k by kMaxTracks as well keeps a large track count from indexing past the tracks
    // array.
    for (std::size_t k = 0; k < m_source.trackCount && k < cd::kMaxTracks; ++k)
        if (inDrive.tracks[k].start != m_source.tracks[k].start) return false;
    return true;
}

// Repeats until the disc matches or the build is cancelled. The data-disc text names the expected
// label and the drive, the audio text only the drive. The box's answer is not needed here: Cancel
// or Abort ends the loop through m_cancelled, and any other answer checks the disc again.
void BuildEngine::CheckSourceDisc(const BuildJob& job) {
    while (!m_cancelled && !sourceDiscMatches(job)) {
        const std::string text = cd::HasDataTrack(m_source)
                                     ? kEngineStrings.format(137, {job.disc.volumeLabel, job.letter()})
                                     : kEngineStrings.format(147, {job.letter()});
        ErrorBox(job, text);
    }
}

}  // namespace builder::engine
