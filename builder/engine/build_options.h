#pragma once
// The build options that hold for the whole queue, and the time arithmetic
// of a delayed start and of the remaining-time estimate.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace builder::engine {

inline constexpr std::uint32_t kDisplaySummary = 0x01;
inline constexpr std::uint32_t kAppendToLog = 0x02;
inline constexpr std::uint32_t kLowerPriority = 0x04;
inline constexpr std::uint32_t kStartImmediately = 0x08;

struct BuildOptions {
    std::uint32_t flags = kDisplaySummary | kAppendToLog | kStartImmediately;  // 0x0B
    int hour = 0;    // delayed start, 0..23
    int minute = 0;  // 0..59
    int day = 0;     // 1 = Sunday .. 7 = Saturday
    bool has(std::uint32_t flag) const { return (flags & flag) != 0; }
};

// Minutes from `now` (local time) to the next occurrence of `day` (1 =
// Sunday), `hour` and `minute`: 0 when that is now, at most a week less a minute.
std::uint32_t StartDelayMinutes(const std::tm& now, int day, int hour, int minute);

// The day's name, "Sunday" for 1 to "Saturday" for 7; empty otherwise.
std::string_view DayName(int day);
// The day (1..7) of a name in any letter case, or of its first three letters.
std::optional<int> DayFromName(std::string_view name);

// "Build delayed till H:MM on DAY".
std::string DelayedTitle(const BuildOptions& options);

// The time-remaining text of the progress display for `seconds` left:
// "N Minutes Remaining" (whole minutes plus one) from a minute on, else
// "N Seconds Remaining" in tens of seconds rounded up past the current ten.
std::string RemainingText(std::uint32_t seconds);

// What the remaining-time estimate works from, as the progress page keeps it.
struct EstimateInput {
    std::uint32_t elapsed = 1;           // seconds building, pauses not counted (at least 1)
    std::uint32_t dataPercent = 1;       // data sectors read x 100 / data total (at least 1)
    bool audioPhase = false;             // audio extraction has begun
    std::uint32_t audioSectorTotal = 0;  // sectors of the audio tracks built
    std::uint32_t audioSectorsDone = 0;  // whole seconds' worth (multiples of 75)
    std::uint32_t audioElapsed = 1;      // seconds since the audio phase began (at least 1)
};

// Seconds left: before the audio phase the data phase's rate, plus the audio
// at 75 sectors a second; in the audio phase the audio rate so far (75 when
// nothing is done yet). Negative when the counters passed their totals.
std::int64_t RemainingSeconds(const EstimateInput& in);

}  // namespace builder::engine
