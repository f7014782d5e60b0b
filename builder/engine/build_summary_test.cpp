// The eight summary figures, their log lines and the log file.
#include "builder/engine/build_summary.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace builder::engine {
namespace {

// A one-data-track, compressed build whose header is 512 bytes; the tests vary only the byte
// counts and time.
SummaryRecord singleTrack(std::uint32_t dataBytes, std::uint32_t written, std::uint32_t elapsed) {
    SummaryRecord r;
    r.containerPath = "C:\\IMAGES\\GAMES.TWK";
    r.headerBytes = 512;
    r.elapsed = elapsed;
    r.dataTracksBuilt = 1;
    r.compression = 1;
    r.dataBytesOnCd = dataBytes;
    r.bytesWritten = written;
    return r;
}

TEST(SummaryFigures, ACompressedSingleTrackBuild) {
    const auto f = SummaryFigures(singleTrack(204800000, 122880000, 600));
    // 122880000 + 512 header bytes is 122880512; 600 s is 00:10:00; 204800000 / 600 truncates to
    // 341333.
    EXPECT_EQ(f, (std::array<std::string, 8>{"204800000", "122880512", "1", "40%", "0", "N/A", "00:10:00", "341333"}));
}

TEST(SummaryFigures, DataRatioIsTruncatedTowardZero) {
    struct Case {
        std::uint32_t onCd, written;
        const char* ratio;
    } cases[] = {
        {1000000, 1000200, "0%"},   // 0.02 % larger
        {1000000, 1030000, "-3%"},  // 3 % larger
        {1000000, 399999, "60%"},   // 60.0001 %
    };
    // Elapsed 1 keeps the bytes-per-second figure out of the way; only the ratio at index 3 is
    // checked.
    for (const Case& c : cases) EXPECT_EQ(SummaryFigures(singleTrack(c.onCd, c.written, 1))[3], c.ratio) << c.written;
}

// The header size is the 10102 one, with no data tracks and compression left 0, so only the audio
// ratio varies.
TEST(SummaryFigures, AudioRatioByBytesPerCdFrame) {
    SummaryRecord r;
    r.headerBytes = 10102;
    r.audioTracksBuilt = 1;
    r.audioBytesOnCd = 2352 * 75;
    for (auto [frame, ratio] : std::initializer_list<std::pair<std::uint32_t, const char*>>{
             {2352, "0%"}, {1176, "50%"}, {588, "75%"}, {147, "94%"}, {4704, "N/A"}, {0, "N/A"}}) {
        r.bytesPerCdFrame = frame;
        EXPECT_EQ(SummaryFigures(r)[5], ratio) << frame;
    }
    r.bytesPerCdFrame = 2352;
    const auto f = SummaryFigures(r);
    // 2352 x 75 bytes of audio, with no data bytes, is the whole on-CD figure.
    EXPECT_EQ(f[0], "176400");  // audio counts once audio tracks were built
    EXPECT_EQ(f[1], "10102");
    // Compression is still 0 here, so the data ratio is N/A even though there are bytes.
    EXPECT_EQ(f[3], "N/A");
}

TEST(SummaryFigures, AudioNotBuiltCountsTheDataOnly) {
    SummaryRecord r = singleTrack(2048000, 1024000, 10);
    r.compression = 0;
    // audioTracksBuilt stays 0, so these bytes must not reach the on-CD total, which stays at the
    // data's 2048000.
    r.audioBytesOnCd = 999;  // not built: audio tracks 0
    const auto f = SummaryFigures(r);
    EXPECT_EQ(f[0], "2048000");
    EXPECT_EQ(f[3], "N/A");
    EXPECT_EQ(f[5], "N/A");
}

TEST(SummaryFigures, TimeDropsWholeDaysAndZeroSecondsCountAsOne) {
    // 25 hours drops the whole day and prints 01:00:00.
    EXPECT_EQ(SummaryFigures(singleTrack(1, 1, 25 * 3600))[6], "01:00:00");
    EXPECT_EQ(SummaryFigures(singleTrack(1, 1, 3661))[6], "01:01:01");
    // Zero elapsed seconds print as 00:00:00, but the rate divides by one second, giving 5000
    // bytes a second.
    const auto instant = SummaryFigures(singleTrack(5000, 100, 0));
    EXPECT_EQ(instant[6], "00:00:00");
    EXPECT_EQ(instant[7], "5000");
}

TEST(LogEntry, HeaderAndEightLinesAsTheBuilderWritesThem) {
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, and the expected header follows %I:%M%p, %A and
    // %B for these fields.
    when.tm_year = 98, when.tm_mon = 2, when.tm_mday = 3, when.tm_hour = 15, when.tm_min = 5, when.tm_wday = 2;
    SummaryRecord r = singleTrack(204800000, 122880000, 600);
    r.compression = 0;
    // The expected lines show each figure right-aligned in a nine-character column by its log
    // pattern; the figure is passed as an argument.
    EXPECT_EQ(LogEntry(r, when),
              "Caching Summary for C:\\IMAGES\\GAMES.TWK at 03:05PM on Tuesday, March 03, 1998\n"
              "204800000 Bytes available on CD\n"
              "122880512 Bytes in .TWK file\n"
              "        1 Data Tracks Built\n"
              "      N/A Data Compression Ratio\n"
              "        0 Audio Tracks Built\n"
              "      N/A Audio Compressio Ratio\n"
              " 00:10:00 Time to perform cache\n"
              "   341333 Bytes per second transferred\n\n");
    // With compression set, the 40% text goes through as an argument, and its percent sign is not
    // taken as part of the pattern.
    r.compression = 1;
    EXPECT_NE(LogEntry(r, when).find("\n      40% Data Compression Ratio\n"), std::string::npos);
}

TEST(LogEntry, TracksCutShortAreNamedInsideTheEntry) {
    std::tm when{};
    SummaryRecord r = singleTrack(204800000, 122880000, 600);
    // Each cut track is number, stored sectors, expected sectors; track 3 stored none.
    r.cutTracks = {{2, 84, 169}, {3, 0, 75}};
    const std::string entry = LogEntry(r, when);
    EXPECT_NE(entry.find("   341333 Bytes per second transferred\n"
                         "          Track 2 cut short: 84 of 169 sectors stored (the rest could not be read)\n"
                         "          Track 3 cut short: 0 of 75 sectors stored (the rest could not be read)\n\n"),
              std::string::npos)
        << entry;
    // The cut lines sit before the one blank line that closes the entry, not after it.
    EXPECT_EQ(entry.substr(entry.size() - 3), ")\n\n") << "one blank line ends the entry";
}

TEST(AppendLog, EachJobAddsOneEntryInTheStartDirectory) {
    const auto dir = testsupport::scratch();
    // Both entries go to the same file in the scratch folder, the second appended to the first.
    ASSERT_TRUE(AppendLog(singleTrack(1, 1, 1), dir));
    ASSERT_TRUE(AppendLog(singleTrack(2, 2, 2), dir));
    const std::string log = testsupport::readFile(dir / "Solvane build.log");
    EXPECT_EQ(log.find("Caching Summary"), 0u);
    // A second header after position 0 shows the first entry was kept.
    EXPECT_NE(log.find("Caching Summary", 1), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 2), "\n\n");
    // A folder that does not exist cannot be opened for appending, so AppendLog reports false.
    EXPECT_FALSE(AppendLog(singleTrack(1, 1, 1), dir / "missing"));
}

// Records every call a summary target receives, so tests can check the caption, the field order
// and the warnings.
class RecordingTarget : public SummaryTarget {
public:
    void setCaption(std::string_view text) override { caption = text; }
    void setField(int id, std::string_view text) override { fields.emplace_back(id, text); }
    void addWarning(std::string_view text) override { warnings.emplace_back(text); }
    std::string caption;
    std::vector<std::string> warnings;
    std::vector<std::pair<int, std::string>> fields;
};

TEST(FillSummary, DialogFieldsInTheirOrder) {
    RecordingTarget target;
    FillSummary(singleTrack(204800000, 122880000, 600), target);
    EXPECT_EQ(target.caption, "Caching Summary for C:\\IMAGES\\GAMES.TWK:");
    ASSERT_EQ(target.fields.size(), 8u);
    EXPECT_EQ(target.fields[0], (std::pair<int, std::string>{1023, "204800000"}));
    EXPECT_EQ(target.fields[3], (std::pair<int, std::string>{1025, "40%"}));
    EXPECT_EQ(target.fields[7], (std::pair<int, std::string>{1027, "341333"}));
    // With no cut tracks, addWarning is never called.
    EXPECT_EQ(target.warnings, std::vector<std::string>{}) << "nothing cut, nothing said";
    SummaryRecord cut = singleTrack(1, 1, 1);
    cut.cutTracks = {{1, 100, 153}};
    // The same target is reused: its warnings were empty before, so the one entry checked next
    // comes from this call alone.
    FillSummary(cut, target);
    EXPECT_EQ(target.warnings,
              std::vector<std::string>{"Track 1 cut short: 100 of 153 sectors stored (the rest could not be read)"});
}

}  // namespace
}  // namespace builder::engine
