/*
 * Works out the minutes until a delayed build's next start, converts between day numbers and day
 * names, formats the delayed-start title and the time-remaining text, and estimates the seconds a
 * build has left. The texts come from the engine's string table by fixed index, and the functions
 * share no state.
 */
#include "builder/engine/build_options.h"

#include <algorithm>
#include <cctype>

#include "builder/engine/engine_strings.h"

namespace builder::engine {

std::uint32_t StartDelayMinutes(const std::tm& now, int day, int hour, int minute) {
    const int h = now.tm_hour, m = now.tm_min, w = now.tm_wday;
    // C++ % keeps the sign of the left side, so adding the modulus before the second % puts each
    // difference in 0..59, 0..23 or 0..6. The days line compares with tm_wday, which counts from 0
    // while day counts from 1.
    int minutes = ((minute - m) % 60 + 60) % 60;
    int hours = ((hour - h) % 24 + 24) % 24;
    int days = ((day - 1 - w) % 7 + 7) % 7;
    bool borrowDay;
    // A target minute before now's borrows an hour, and also a day when the target's time of day
    // is not later than now. Saturday 23:59 to Sunday 0:00 gives minutes 1, hours 1 then 0, days 1
    // then 0, so 1 in all.
    if (minute < m) {
        hours = (hours + 23) % 24;
        borrowDay = h >= hour;
    } else {
        // With no minute borrowed, only an earlier hour borrows a day; the same hour and minute
        // give 0.
        borrowDay = hour < h;
    }
    if (borrowDay) days = (days + 6) % 7;
    return static_cast<std::uint32_t>(minutes + hours * 60 + days * 1440);
}

std::string_view DayName(int day) {
    if (day < 1 || day > 7) return {};
    // Days 1..7 map to consecutive entries of the string table.
    return *kEngineStrings.find(109 + static_cast<unsigned>(day));
}

std::optional<int> DayFromName(std::string_view name) {
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    for (int day = 1; day <= 7; ++day) {
        const std::string_view full = DayName(day);
        // A name matches only in full or as exactly its first three letters, so a four-letter
        // abbreviation matches nothing.
        if (same(name, full) || same(name, full.substr(0, 3))) return day;
    }
    return std::nullopt;
}

std::string DelayedTitle(const BuildOptions& options) {
    // The minute is passed as a number; any zero padding comes from the pattern.
    return kEngineStrings.format(135, {options.hour, options.minute, std::string(DayName(options.day))});
}

std::string RemainingText(std::uint32_t seconds) {
    // Minutes are rounded up past the current one, so 60 s reads as 2 and 130 s as 3.
    if (seconds >= 60) return kEngineStrings.format(127, {seconds / 60 + 1});
    return kEngineStrings.format(128, {(seconds / 10 + 1) * 10});
}

std::int64_t RemainingSeconds(const EstimateInput& in) {
    const std::int64_t elapsed = std::max<std::uint32_t>(1, in.elapsed);
    const std::int64_t d = std::max<std::uint32_t>(1, in.dataPercent);
    // elapsed x 100 / d projects the data phase's whole time, and (100 - d) / 100 of that is left.
    // For example, 30 s at 25 % projects 120 s, so 90 s are left, plus the audio at 75 sectors a
    // second.
    if (!in.audioPhase) return (elapsed * 100 / d) * (100 - d) / 100 + in.audioSectorTotal / 75;
    // Whole sectors per second so far; under one a second rounds to 0 and falls back to 75.
    std::int64_t rate = in.audioSectorsDone / std::max<std::uint32_t>(1, in.audioElapsed);
    if (rate == 0) rate = 75;
    return (static_cast<std::int64_t>(in.audioSectorTotal) - in.audioSectorsDone) / rate;
}

}  // namespace builder::engine
