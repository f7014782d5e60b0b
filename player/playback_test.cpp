// The playback's steps on the null device without a driver: which files are
// not played (and that nothing is shown for them), message 107, the start
// offset, draining to the end, and a lost buffer restored mid-track.

#include <gtest/gtest.h>

#include <thread>

#include "host/sound/looping_buffer.h"
#include "player/playback.h"
#include "player/strings.h"
#include "player/test_disc.h"

namespace player {
namespace {

namespace ts = testsupport;
using namespace std::chrono_literals;

// Each case builds its own Fixture, so the busy flag and the recorded message boxes start empty.
// The links carry system kind 2 and no events or sound opener, because the tests call the steps
// directly with a device of their own.
struct Fixture {
    std::atomic<bool> busy{false};
    host::ScriptedMessageBox boxes;
    PlaybackLinks links() { return {2, nullptr, nullptr, nullptr, nullptr, &busy, {}, &boxes}; }
};

// The cases of one test reuse a name, and each writes its bytes just before opening them.
std::string writeTrack(const std::string& name, const std::string& bytes) {
    const auto path = ts::scratch() / name;
    ts::writeFile(path, bytes);
    return path.string();  // a host path stands for itself as a DOS path
}

// Each bad file is the good wave with a few bytes changed at the standard RIFF offsets. These are
// the form type at 8, the first chunk id at 0, the fmt size at 16, and the format tag at 20 and
// 21. The tag is stored low byte first, so 0x34 then 0x12 reads as 0x1234.
TEST(Playback, FilesThatAreNotPlayed) {
    const std::string good = testing::pcmWav(testing::cdTone(0.2, 1));
    std::string notWave = good;
    notWave.replace(8, 4, "AVI ");
    std::string notRiff = good;
    notRiff.replace(0, 4, "RIFX");
    std::string shortFmt = good;
    shortFmt[16] = 14;  // "fmt " chunk of 14 bytes
    // The first 36 bytes are the 12-byte RIFF header plus the 8-byte fmt header and 16 bytes of
    // format, so no data chunk follows. The RIFF size byte becomes 28, which is 36 minus the RIFF
    // chunk's own 8 header bytes.
    std::string noData = good.substr(0, 36);
    noData[4] = 28;
    std::string unknownTag = good;
    unknownTag[20] = 0x34;
    unknownTag[21] = 0x12;
    struct Case {
        const char* what;
        std::string bytes;
        int result;
        bool message107;
    } cases[] = {
        {"form type AVI", notWave, kTrackNotWave, false},
        {"first chunk RIFX", notRiff, kTrackNotWave, false},
        {"fmt chunk of 14 bytes", shortFmt, kTrackNotWave, false},
        {"empty file", "", kTrackNotWave, false},
        {"no data chunk", noData, kNoDataOrConversion, false},
        {"format tag 0x1234", unknownTag, kNoDataOrConversion, true},
        {"a good file", good, kTrackOpened, false},
    };
    auto device = host::sound::openNullDevice();
    for (const auto& c : cases) {
        Fixture f;
        // Only the unknown format tag shows a box, so only that case scripts its answer before
        // opening.
        if (c.message107) f.boxes.answer(host::IDOK);
        CPlayback playback(f.links());
        EXPECT_EQ(playback.OpenTrack(writeTrack("t.wav", c.bytes), 0, *device), c.result) << c.what;
        // ASSERT stops the case before shown()[0] is read when the count is wrong.
        ASSERT_EQ(f.boxes.shown().size(), c.message107 ? 1u : 0u) << c.what;
        if (c.message107) {
            EXPECT_EQ(f.boxes.shown()[0].text, "The solplay is unable to convert the .WAV file to PCM format.");
            EXPECT_EQ(f.boxes.shown()[0].buttons(), host::MB_OK);
        }
        // A refused file leaves no sound buffer behind.
        EXPECT_EQ(playback.Buffer() != nullptr, c.result == kTrackOpened) << c.what;
    }
}

// Plays `playback` by hand: a TimeFunc every 50 ms until the end; the positions reported.
std::vector<host::DWORD> playToEnd(CPlayback& playback) {
    std::vector<host::DWORD> positions;
    // Play has to start before the first TimeFunc, since each refill writes behind the play
    // cursor. The loop gives up after 200 ticks of 50 ms, about 10 seconds.
    playback.Buffer()->Play(host::sound::DSBPLAY_LOOPING);
    for (int i = 0; i < 200 && !playback.Ended(); ++i) {
        std::this_thread::sleep_for(50ms);
        playback.TimeFunc();
        positions.push_back(playback.Position());
    }
    return positions;
}

TEST(Playback, StartBeyondTheEndDrainsAndEndsWithPositionZero) {
    Fixture f;
    CPlayback playback(f.links());
    auto device = host::sound::openNullDevice();
    // Start frame 75 lies beyond the end of this short track, as the test's name says, so nothing
    // real is left to play.
    ASSERT_EQ(playback.OpenTrack(writeTrack("short.wav", testing::pcmWav(testing::cdTone(0.2, 2))), 75, *device),
              kTrackOpened);
    const auto positions = playToEnd(playback);
    ASSERT_TRUE(playback.Ended());
    EXPECT_LE(positions.size(), 2u) << "nothing real to play: the end comes at the first refills";
    EXPECT_EQ(positions.back(), 0u);
}

TEST(Playback, ALostBufferIsRestoredAndPlayingGoesOn) {
    Fixture f;
    CPlayback playback(f.links());
    auto device = host::sound::openNullDevice();
    ASSERT_EQ(playback.OpenTrack(writeTrack("t.wav", testing::pcmWav(testing::cdTone(0.5, 3))), 15, *device),
              kTrackOpened);
    EXPECT_EQ(playback.Position(), 15u) << "reports count from the start position";
    playback.Buffer()->Play(host::sound::DSBPLAY_LOOPING);
    std::this_thread::sleep_for(100ms);
    playback.TimeFunc();
    const host::DWORD before = playback.Position();
    EXPECT_GE(before, 15u + 7);
    // markLost puts the buffer into the lost state. The following TimeFunc must restore it and
    // start it playing again, as the status checks below require.
    dynamic_cast<host::sound::LoopingBuffer&>(*playback.Buffer()).markLost();
    playback.TimeFunc();
    host::DWORD status = 0;
    playback.Buffer()->GetStatus(&status);
    EXPECT_EQ(status & host::sound::DSBSTATUS_BUFFERLOST, 0u);
    EXPECT_NE(status & host::sound::DSBSTATUS_PLAYING, 0u) << "restored and playing again";
    const auto positions = playToEnd(playback);
    ASSERT_TRUE(playback.Ended());
    EXPECT_EQ(positions.back(), 0u);
    // No report of 0 may come before the last one, so the restore must not be taken for the end of
    // the audio.
    for (std::size_t i = 0; i + 1 < positions.size(); ++i) EXPECT_NE(positions[i], 0u) << "0 before the end";
}

}  // namespace
}  // namespace player
