/*
 * Turns the build's sector counts and the caller's seconds into the progress page's title, status
 * and bar, and formats the track time and test time texts. startJob resets a ProgressDisplay and
 * fixes the data and audio sector totals. startAudioPhase records where the data stopped. show
 * then returns nothing while the percentage equals the last one shown, or once complete has run.
 * TrackTimeDisplay sums the audio tracks' whole seconds when a track starts, so its three modes
 * need only subtraction.
 */
#include "builder/wizard/progress_display.h"

#include <algorithm>
#include <cstdio>

#include "builder/cd/disc_analysis.h"
#include "builder/engine/build_options.h"
#include "builder/engine/engine_strings.h"

namespace builder::wizard {

namespace {

// CD audio plays 75 sectors a second.
constexpr std::uint32_t kSectorsPerSecond = 75;

std::string clockText(const char* track, std::int64_t seconds) {
    // A negative time, such as a track run past its length in mode 1, shows nothing.
    if (seconds < 0) return {};
    char text[32];
    std::snprintf(text, sizeof text, "[%s] %02lld:%02lld", track, static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace

std::uint32_t TrackSeconds(const container::TrackEntry& t) {
    return t.end > t.start ? (t.end - t.start) / kSectorsPerSecond : 0;
}

std::string TestTimeText(std::uint32_t secondsDone, std::uint32_t lengthSeconds) {
    const std::uint32_t done = std::min(secondsDone, lengthSeconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u / %02u:%02u", done / 60, done % 60, lengthSeconds / 60,
                  lengthSeconds % 60);
    return text;
}

std::string ProgressTitle(char letter, int percent) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %c:[%d%%]", engine::kProductName, letter, percent);
    return text;
}

void ProgressDisplay::startJob(const engine::BuildJob& job) {
    m_lastPercent = -1;
    m_audioPhase = false;
    m_complete = false;
    m_sectorsBeforeAudio = 0;
    m_lastAudioRemaining = -1;
    // A job that is not multi-track counts as all data.
    m_dataBuilt = !job.multiTrack() || job.buildData;
    m_dataTotal = job.multiTrack() ? cd::SelectedSectors(job.disc, true, false) : job.disc.totalSectors;
    m_audioTotal = job.multiTrack() && job.buildAudio ? cd::SelectedSectors(job.disc, false, true) : 0;
}

void ProgressDisplay::startAudioPhase(const engine::BuildJob& job) {
    m_audioPhase = true;
    m_sectorsBeforeAudio = job.sectorsRead;
}

std::optional<ProgressView> ProgressDisplay::show(const engine::BuildJob& job, bool force, const ProgressTimes& t) {
    if (m_complete) return std::nullopt;
    if (force) m_lastPercent = -1;
    const std::uint32_t total = job.disc.totalSectors;
    // Percent of all sectors, computed in 64 bits: 150,000 of 300,000 gives 50.
    const int p = total ? static_cast<int>(std::uint64_t{job.sectorsRead} * 100 / total) : 0;
    // During the audio phase the data part stays where it stopped.
    const std::uint32_t dataRead = m_audioPhase ? m_sectorsBeforeAudio : job.sectorsRead;
    const std::uint32_t d =
        m_dataBuilt && m_dataTotal ? std::max<std::uint32_t>(1, std::uint64_t{dataRead} * 100 / m_dataTotal) : 1;
    // A new remaining-audio figure forces a redraw even when the percentage is unchanged.
    if (m_audioPhase && t.audioRemaining != m_lastAudioRemaining) {
        m_lastAudioRemaining = t.audioRemaining;
        m_lastPercent = -1;
    }
    // A percentage of 0 is shown on every call.
    if (p == m_lastPercent && p != 0) return std::nullopt;
    m_lastPercent = p;
    ProgressView view;
    view.title = ProgressTitle(job.letter(), p);
    // Above 100, only the title is given.
    if (p > 100) return view;
    if (p == 100) return complete(job);
    engine::EstimateInput in;
    in.elapsed = std::max<std::uint32_t>(1, t.elapsed);
    in.dataPercent = d;
    in.audioPhase = m_audioPhase;
    in.audioSectorTotal = m_audioTotal;
    const std::uint32_t audioDone = job.sectorsRead > m_sectorsBeforeAudio ? job.sectorsRead - m_sectorsBeforeAudio : 0;
    // Rounded down to whole seconds of audio, so 200 sectors count as 150.
    in.audioSectorsDone = m_audioPhase ? audioDone - audioDone % kSectorsPerSecond : 0;
    in.audioElapsed = std::max<std::uint32_t>(1, t.audioElapsed);
    const std::int64_t r = engine::RemainingSeconds(in);
    // A negative estimate leaves the status and the bar unset.
    if (r >= 0) {
        view.status = engine::RemainingText(static_cast<std::uint32_t>(r));
        // At least 1, so the bar shows something at 0 %.
        view.bar = std::max(1, p);
    }
    return view;
}

ProgressView ProgressDisplay::complete(const engine::BuildJob& job) {
    m_lastPercent = 100;
    m_complete = true;
    return {ProgressTitle(job.letter(), 100), engine::kEngineStrings.text(126), 100};
}

void TrackTimeDisplay::start(const cd::DiscDescription& disc, std::size_t k) {
    m_hidden = false;
    m_track = static_cast<int>(k + 1);
    m_done = 0;
    m_before = m_total = 0;
    // Bounded by both the disc's track count and the size of its table.
    for (std::size_t i = 0; i < disc.trackCount && i < cd::kMaxTracks; ++i) {
        const container::TrackEntry& t = disc.tracks[i];
        if (!t.isAudio()) continue;
        m_total += TrackSeconds(t);
        // Only audio tracks that come before track k count toward the audio before it.
        if (i < k) m_before += TrackSeconds(t);
    }
    // A k outside the table gives a length of 0.
    m_length = k < cd::kMaxTracks ? TrackSeconds(disc.tracks[k]) : 0;
}

std::int64_t TrackTimeDisplay::remainingAudio() const { return m_total - m_before - m_done; }

std::string TrackTimeDisplay::text() const {
    if (m_hidden) return {};
    char track[8];
    // Only two digits are shown, so track 105 would show as 05.
    std::snprintf(track, sizeof track, "%02d", m_track % 100);
    switch (m_mode) {
    case 0: return clockText(track, m_done);
    case 1: return clockText(track, m_length - m_done);
    // Mode 2 shows "--" in place of a track number.
    default: return clockText("--", remainingAudio());
    }
}

// 32767 / 1310 is 25, which is clamped to 24; 13100 gives frame 10.
int LevelFrame(int value) { return std::clamp(value / 1310, 0, 24); }

}  // namespace builder::wizard
