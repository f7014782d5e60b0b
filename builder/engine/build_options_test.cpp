// Delayed start arithmetic, day names and the remaining-time text.
#include "builder/engine/build_options.h"

#include <gtest/gtest.h>

namespace builder::engine {
namespace {

// Only weekday, hour and minute are set, since StartDelayMinutes reads nothing else.
std::tm at(int weekday, int hour, int minute) {
    std::tm t{};
    t.tm_wday = weekday, t.tm_hour = hour, t.tm_min = minute;
    return t;
}

// A target one minute before now wraps to the longest delay, a week less a minute: 59 + 23 x 60 +
// 6 x 1440.
TEST(StartDelayMinutes, NextOccurrenceWithinAWeek) {
    struct Case {
        std::tm now;
        int day, hour, minute;
        std::uint32_t minutes;
    } cases[] = {
        {at(2, 15, 5), 3, 15, 5, 0},                          // now: Tuesday is day 3
        {at(2, 15, 5), 3, 15, 4, 6 * 1440 + 23 * 60 + 59},    // a minute ago
        {at(2, 15, 5), 3, 15, 7, 2},
        {at(2, 15, 5), 3, 16, 0, 55},
        {at(2, 15, 5), 4, 0, 0, 8 * 60 + 55},                 // Wednesday midnight
        {at(6, 23, 59), 1, 0, 0, 1},                          // Saturday night to Sunday
        {at(0, 10, 30), 1, 9, 0, 6 * 1440 + 22 * 60 + 30},    // earlier hour the same day
    };
    // The streamed day and time name the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(StartDelayMinutes(c.now, c.day, c.hour, c.minute), c.minutes)
            << c.day << " " << c.hour << ":" << c.minute;
}

TEST(DayNames, BothWays) {
    EXPECT_EQ(DayName(1), "Sunday");
    EXPECT_EQ(DayName(7), "Saturday");
    EXPECT_EQ(DayName(0), "");
    EXPECT_EQ(DayFromName("tuesday"), 3);
    EXPECT_EQ(DayFromName("SAT"), 7);
    // Four letters is neither the full name nor its first three, so nothing matches.
    EXPECT_EQ(DayFromName("Tues"), std::nullopt);
    BuildOptions options;
    options.hour = 9, options.minute = 5, options.day = 2;
    // Day 2 is Monday because day 1 is Sunday; minute 5 comes out as 05.
    EXPECT_EQ(DelayedTitle(options), "Build delayed till 9:05 on Monday");
}

TEST(RemainingText, MinutesFromAMinuteOnElseTensOfSeconds) {
    // 130 s is 2 whole minutes plus one; 34 s is three tens plus one, so 40.
    EXPECT_EQ(RemainingText(130), "3 Minutes Remaining");
    EXPECT_EQ(RemainingText(60), "2 Minutes Remaining");
    EXPECT_EQ(RemainingText(34), "40 Seconds Remaining");
    // Zero seconds still shows the first ten.
    EXPECT_EQ(RemainingText(0), "10 Seconds Remaining");
}

}  // namespace
}  // namespace builder::engine
