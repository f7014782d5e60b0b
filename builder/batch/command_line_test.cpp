/*
 * Checks ParseCommandLine, ParseStartTime and ParseAudioFormat against concrete argument vectors,
 * as the shell would split them, plus the RemainingSeconds estimate of the terminal page. Each
 * test asserts the resulting JobRequest fields, option flags or usage error text, and the
 * table-driven loops name the failing input in their messages.
 */
#include "builder/batch/command_line.h"

#include <gtest/gtest.h>

#include "builder/batch/terminal_page.h"
#include "builder/engine/build_options.h"

namespace builder::batch {
namespace {

// Options after a --job land on that job only: --compress belongs to G and the rest to H. Job G's
// empty optionals show that defaults are left for preparation.
TEST(CommandLine, DefaultsAreTheWizardsAndOptionsLandOnTheirJob) {
    ParseOutcome p = ParseCommandLine({"--batch", "--job", "g:", "C:\\A", "--compress", "--job", "H", "B",
                                       "--binary-search", "--no-make-folder", "--audio-format", "pcm:22050:16:2"});
    ASSERT_TRUE(p.command) << p.err;
    const BatchCommand& c = *p.command;
    EXPECT_TRUE(c.batch);
    EXPECT_EQ(c.options.flags, 0x0Bu) << "summary, log, immediate";
    ASSERT_EQ(c.jobs.size(), 2u);
    EXPECT_EQ(c.jobs[0].letter, 'G');
    EXPECT_TRUE(c.jobs[0].compress);
    EXPECT_FALSE(c.jobs[0].binarySearch.has_value()) << "left to the registry";
    EXPECT_FALSE(c.jobs[0].makeFolder.has_value());
    EXPECT_FALSE(c.jobs[0].description.has_value()) << "left to the volume label";
    EXPECT_EQ(c.jobs[1].letter, 'H');
    EXPECT_FALSE(c.jobs[1].compress);
    EXPECT_EQ(c.jobs[1].binarySearch, true);
    EXPECT_EQ(c.jobs[1].makeFolder, false);
    ASSERT_TRUE(c.jobs[1].audioFormat);
    // pcm:22050:16:2 is 22050 samples a second × 2 bytes × 2 channels = 88200 bytes a second.
    EXPECT_EQ(c.jobs[1].audioFormat->avgBytesPerSec, 88200u);
}

// Without --batch the command still parses with batch false. Clearing summary and log and setting
// a delayed start leave only kLowerPriority in flags.
TEST(CommandLine, BuildOptionsAndDelayedStart) {
    ParseOutcome p = ParseCommandLine(
        {"--no-summary", "--no-log", "--lower-priority", "--start", "tue 07:05", "--job", "G:", "X", "--description", ""});
    ASSERT_TRUE(p.command) << p.err;
    EXPECT_EQ(p.command->options.flags, engine::kLowerPriority);
    EXPECT_EQ(p.command->options.day, 3);
    EXPECT_EQ(p.command->options.hour, 7);
    EXPECT_EQ(p.command->options.minute, 5);
    EXPECT_EQ(p.command->jobs[0].description, "") << "an empty description given is kept";
    EXPECT_FALSE(p.command->batch);
}

TEST(CommandLine, APathWhoseBackslashesTheShellRemovedIsNamedAsSuch) {
    ParseOutcome p = ParseCommandLine({"--batch", "--job", "G:", "C:IMAGESGAMES"});
    EXPECT_FALSE(p.command);
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_NE(p.err.find("C:IMAGESGAMES is not a complete DOS path: the shell removed its backslashes"),
              std::string::npos)
        << p.err;
    EXPECT_NE(HelpText().find("'C:\\IMAGES\\GAMES' (quoted"), std::string::npos);
}

TEST(CommandLine, StartTimesAndAudioFormats) {
    struct Start {
        const char* text;
        bool ok;
    } starts[] = {{"Sunday 0:00", true},  {"SAT 23:59", true},   {"Monday 24:00", false}, {"Monday 10:60", false},
                  {"Monday 10:5", false}, {"Mon", false},       {"Mon 10:00 x", false},  {"Moonday 10:00", false}};
    for (const Start& s : starts) {
        engine::BuildOptions options;
        EXPECT_EQ(ParseStartTime(s.text, options), s.ok) << s.text;
        // A refused text must leave the immediate-start flag set, and an accepted one must clear
        // it.
        EXPECT_EQ(options.has(engine::kStartImmediately), !s.ok) << s.text;
    }
    EXPECT_TRUE(ParseAudioFormat("PCM:44100:16:2"));
    EXPECT_TRUE(ParseAudioFormat("pcm:8000:8:1"));
    // These are refused for a missing or extra figure, bits other than 8 or 16, a rate outside
    // 8000..48000, three channels, figures after gsm's rate, and a negative rate.
    for (const char* bad : {"pcm:44100:16", "pcm:44100:24:2", "pcm:100:16:2", "pcm:44100:16:3", "gsm:8000:0:1",
                            "pcm:-1:16:2", "pcm:44100:16:2:1"})
        EXPECT_FALSE(ParseAudioFormat(bad)) << bad;
}

// Data time left is elapsed × (100 − percent) ÷ percent: 30 × 75 ÷ 25 = 90, or 1 × 99 ÷ 1 = 99
// with nothing measured. Audio time is the sectors left divided by the measured rate, or by 75
// before any are done.
TEST(RemainingEstimate, DataPhaseExtrapolatesAndAudioPhaseUsesItsRate) {
    // 30 s for 25 % of the data: 90 s more, plus 750 audio sectors at 75 a second.
    EXPECT_EQ(RemainingSeconds({30, 25, false, 750, 0, 1}), 90 + 10);
    // Nothing measured yet: elapsed and percent count as 1.
    EXPECT_EQ(RemainingSeconds({0, 0, false, 0, 0, 0}), 99);
    // Audio: 1500 of 4500 sectors in 10 s is 150 a second; 3000 left.
    EXPECT_EQ(RemainingSeconds({60, 100, true, 4500, 1500, 10}), 20);
    // No audio done yet: 75 a second.
    EXPECT_EQ(RemainingSeconds({60, 100, true, 750, 0, 3}), 10);
    // More sectors done than the total gives a negative estimate, which the page treats as no time
    // to show.
    EXPECT_LT(RemainingSeconds({60, 100, true, 750, 1500, 3}), 0) << "past its total: no text";
}

}  // namespace
}  // namespace builder::batch

namespace builder::batch {
namespace {

// Two characters is the boundary: "G:" and "h" are letters, and longer text is a path, with
// relative paths joined to the current folder. "x.toc" passes because the parser does not look at
// extensions.
TEST(CommandLine, ASourceLongerThanADriveLetterIsAnImageFileMadeAbsolute) {
    const struct {
        const char* source;
        char letter;
        std::filesystem::path image;
    } cases[] = {
        {"G:", 'G', {}},
        {"h", 'H', {}},
        {"/dumps/GAME.cue", 0, "/dumps/GAME.cue"},
        {"disc.iso", 0, std::filesystem::current_path() / "disc.iso"},
        {"x.toc", 0, std::filesystem::current_path() / "x.toc"},  // refused later, by the reader, naming it
    };
    for (const auto& c : cases) {
        ParseOutcome p = ParseCommandLine({"--batch", "--job", c.source, "C:\\A", "--compress"});
        ASSERT_TRUE(p.command) << c.source << ": " << p.err;
        EXPECT_EQ(p.command->jobs[0].letter, c.letter) << c.source;
        EXPECT_EQ(p.command->jobs[0].image, c.image) << c.source;
        EXPECT_TRUE(p.command->jobs[0].compress) << "every job option holds for an image too";
    }
    EXPECT_NE(HelpText().find("--job DRIVE:|IMAGE PATH"), std::string::npos);
}

}  // namespace
}  // namespace builder::batch
