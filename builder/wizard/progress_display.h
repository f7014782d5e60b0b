#pragma once
// What the build progress page shows, apart from its window: the percentage
// in the title, the time-remaining line and the bar (ShowProgress), the
// track time display with its three modes, and the level meters' frames.
// Times come in as whole seconds from the caller, so tests drive them.

#include <cstdint>
#include <optional>
#include <string>

#include "builder/engine/build_job.h"

namespace builder::wizard {

// "Solvane G:[42%]".
std::string ProgressTitle(char letter, int percent);

// What one ShowProgress call changes on the page.
struct ProgressView {
    std::string title;
    std::optional<std::string> status;  // time remaining or "Complete"
    std::optional<int> bar;             // 0..100
};

// The moment's times, in whole seconds.
struct ProgressTimes {
    std::uint32_t elapsed = 0;       // building, pauses not counted
    std::uint32_t audioElapsed = 0;  // since the audio phase began
    // The track time display's remaining audio time of the job (mode 2);
    // a change makes the display recompute in the audio phase.
    std::int64_t audioRemaining = 0;
};

class ProgressDisplay {
public:
    // A job starts: its data and audio sector totals, audio rate 75.
    void startJob(const engine::BuildJob& job);
    // The audio extraction has begun; sectors read so far were data.
    void startAudioPhase(const engine::BuildJob& job);
    bool audioPhase() const { return m_audioPhase; }
    // ShowProgress: nothing when the percentage did not change (unless
    // forced), and nothing once the job is complete: the page stays at 100 %
    // and "Complete" (under the summary) until the next job starts.
    std::optional<ProgressView> show(const engine::BuildJob& job, bool force, const ProgressTimes& times);
    // 100 in the title and "Complete".
    ProgressView complete(const engine::BuildJob& job);
    bool completed() const { return m_complete; }

private:
    int m_lastPercent = -1;
    std::uint32_t m_dataTotal = 0;
    std::uint32_t m_audioTotal = 0;
    bool m_dataBuilt = false;
    bool m_audioPhase = false;
    bool m_complete = false;
    std::uint32_t m_sectorsBeforeAudio = 0;
    std::int64_t m_lastAudioRemaining = -1;
};

// The track time display: "[TT] MM:SS" of the seconds done (mode 0), the
// seconds left in the track (mode 1), or "[--] MM:SS" of the audio left in
// the job (mode 2); a click moves to the next mode.
class TrackTimeDisplay {
public:
    // Hidden until the next track starts.
    void reset() { m_hidden = true; }
    // Track k (0-based) of the disc starts: its length and the audio length
    // of the tracks before it and of all audio tracks, in whole seconds.
    void start(const cd::DiscDescription& disc, std::size_t k);
    void addSeconds(std::uint32_t seconds) { m_done += seconds; }
    void setSecondsDone(std::uint32_t seconds) { m_done = seconds; }
    void nextMode() { m_mode = (m_mode + 1) % 3; }
    int mode() const { return m_mode; }
    bool hidden() const { return m_hidden; }
    // The audio left in the job: total - audio before the track - done.
    std::int64_t remainingAudio() const;
    // The text of the current mode; empty when hidden or negative.
    std::string text() const;

private:
    int m_mode = 0;
    bool m_hidden = true;
    int m_track = 0;
    std::int64_t m_before = 0, m_length = 0, m_total = 0, m_done = 0;
};

// A track's length in whole seconds: (end - start) / 75.
std::uint32_t TrackSeconds(const container::TrackEntry& track);

// The test dialogues' time, "MM:SS / MM:SS": the seconds done, never shown
// past the track's length (the test file, padded with silence to whole
// chunks, plays for a little more than the track's whole seconds), then the
// length.
std::string TestTimeText(std::uint32_t secondsDone, std::uint32_t lengthSeconds);

// The level meter's frame (0..24) for a peak value 0..32767.
int LevelFrame(int value);

}  // namespace builder::wizard
