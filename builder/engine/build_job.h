#pragma once
// A build job: one source disc to image, as the wizard collects it and the
// build engine works through it, and the queue of jobs the wizard keeps.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "builder/audio/mixer.h"
#include "builder/cd/disc_description.h"
#include "host/audio/wave_format.h"

namespace builder::engine {

inline constexpr std::size_t kMaxJobs = 23;
inline constexpr std::size_t kMaxDescription = 127;  // characters kept of the description
inline constexpr std::uint32_t kIgnoreErrorsOption = 0x10;

// How a job's audio tracks reach their WAV files.
enum class AudioMethod : std::uint8_t { Digital, Analog };

struct BuildJob {
    // Drive, label, disc kind, track list, lead-out, track ends, binary search.
    cd::DiscDescription disc;
    std::uint32_t sectorsRead = 0;        // data sectors copied plus audio sectors extracted
    std::uint32_t containerPosition = 0;  // 512 or 10102 once the header is written
    std::string containerPath;            // DOS path of the container
    std::string description;              // at most 127 characters
    std::uint16_t dataTrackCount = 0;
    std::uint32_t dataSectors = 0;
    std::uint16_t compression = 0;        // 1: data tracks stored compressed
    std::uint32_t bytesWritten = 0;       // data bytes after the header and track table
    std::uint16_t sectorSize = 2048;      // 2352 for CD-i Bridge and CD-Extra discs
    std::uint32_t createFolder = 0;
    // The destination page made the image's folder: a build cancelled
    // before anything is in it takes the folder away again.
    bool madeFolder = false;
    std::uint32_t options = 0;            // kIgnoreErrorsOption
    bool buildData = true;
    bool buildAudio = true;
    AudioMethod audioMethod = AudioMethod::Digital;
    bool preCache = false;                // analog: record CD audio to a temporary file first
    bool digitalTested = false;           // the digital capability test has run for this job
    bool digitalImpossible = false;       // ... and the drive cannot read audio
    audio::MixerLevels levels;            // analog: wave-out, CD input and master levels
    std::uint16_t audioTrackCount = 0;
    std::uint32_t audioSectors = 0;
    std::uint32_t bytesPerCdFrame = 2352;
    std::uint32_t audioBytesDone = 0;
    host::audio::WaveFormat targetFormat = host::audio::cdAudioFormat();
    // Build-time WAV file of each audio track (DOS path), for the clean-up
    // after a cancel.
    std::array<std::string, cd::kMaxTracks> wavPaths{};
    // Tracks the build ended early: a data track at an unreadable sector
    // (binary search off), an audio track whose extraction or capture ended
    // before its end (a drive lost, an unreadable sector), a track the
    // binary search ended before its end in the table of contents. The
    // track's number in the table, the sectors stored and those the disc's
    // table of contents gave it. Filled by the build.
    struct CutTrack {
        std::size_t number = 0;
        std::uint32_t stored = 0;
        std::uint32_t expected = 0;
    };
    std::vector<CutTrack> cutTracks;

    char letter() const { return disc.letter(); }
    bool ignoreErrors() const { return (options & kIgnoreErrorsOption) != 0; }
    bool binarySearch() const { return disc.binarySearch; }
    // A disc kind whose data tracks are stored as raw 2352-byte sectors.
    bool rawDataTracks() const;
    // The multi-track layout: more than one track, or an Audio CD or CD-Extra disc.
    bool multiTrack() const;
};

// A new job as the wizard's Add makes it: data and audio built, no drive yet.
BuildJob NewJob(bool createFolder);

// Recounts the job's data and audio tracks and sectors from its track
// entries (control bytes before a build, track types after), and sets the
// sector size and the bytes per CD frame of its target format.
void CountTracks(BuildJob& job);

// The DOS path of audio track k's WAV file: the container's folder, its
// file name up to its first ".", then "_<k+1>.WAV".
std::string WavPath(const BuildJob& job, std::size_t k);
// The first WAV path of the job's audio tracks that is too long for a track
// entry's name field (127 characters), or nothing.
std::optional<std::string> WavPathTooLong(const BuildJob& job);

// The jobs in the order they were added; the engine always builds the first.
class JobQueue {
public:
    // False when the queue already holds kMaxJobs jobs.
    bool add(BuildJob job);
    bool empty() const { return m_jobs.empty(); }
    std::size_t size() const { return m_jobs.size(); }
    BuildJob& front() { return m_jobs.front(); }
    BuildJob& at(std::size_t i) { return m_jobs.at(i); }
    const BuildJob& at(std::size_t i) const { return m_jobs.at(i); }
    void removeFront() { m_jobs.pop_front(); }
    void remove(std::size_t i);

private:
    std::deque<BuildJob> m_jobs;
};

}  // namespace builder::engine
