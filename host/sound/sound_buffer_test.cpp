// The looping buffer on each backend: cursor and stop/play semantics, lock
// areas, lost and restore, the file sink's record of what was played, and
// the choice of device by the host-root setting.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/registry/registry.h"
#include "host/sound/looping_buffer.h"
#include "host/sound/sound_buffer.h"
#include "host/registry/system.h"
#include "tests/test_support.h"

namespace host::sound {
namespace {

namespace ts = testsupport;
using namespace std::chrono_literals;

// The byte counts below treat this format as 4-byte sample frames at 176400 bytes a second, so
// 4410 * 4 bytes is 100 ms and 17640 bytes is a tenth of a second.
const audio::WaveFormat kCd = audio::cdAudioFormat();

// Asks for the capabilities the player uses; a device error is reported but whatever the device
// returned is still handed back, so callers that dereference it check it first.
std::unique_ptr<SoundBuffer> make(SoundDevice& device, DWORD bytes, const audio::WaveFormat& format = kCd) {
    HRESULT error = DS_OK;
    auto buffer = device.CreateSoundBuffer(format, bytes, DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS, &error);
    EXPECT_EQ(error, DS_OK);
    return buffer;
}

// Reads only the play cursor (the write cursor pointer is null); a failing call is reported and
// yields 0.
DWORD cursor(SoundBuffer& b) {
    DWORD play = 0;
    EXPECT_EQ(b.GetCurrentPosition(&play, nullptr), DS_OK);
    return play;
}

// Fills the whole ring with a counting pattern (byte i = i * 7 mod 251).
void fillPattern(SoundBuffer& b) {
    // A lock of the whole ring from offset 0 cannot wrap, so all of it must come back as the first
    // area; an ASSERT failure here returns early from this function only.
    void *a1 = nullptr, *a2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(b.Lock(0, b.size(), &a1, &n1, &a2, &n2), DS_OK);
    ASSERT_EQ(n1, b.size());
    ASSERT_EQ(n2, 0u);
    auto* p = static_cast<BYTE*>(a1);
    // For example byte 40 holds 280 % 251 = 29.
    for (DWORD i = 0; i < n1; ++i) p[i] = static_cast<BYTE>(i * 7 % 251);
    ASSERT_EQ(b.Unlock(a1, n1, a2, n2), DS_OK);
}

TEST(SoundBuffer, NullDeviceCursorFollowsTheClockAndStopHoldsIt) {
    auto device = openNullDevice();
    auto b = make(*device, 176400);  // one second
    ASSERT_TRUE(b);
    EXPECT_EQ(cursor(*b), 0u);
    // Starting from 400 rather than 0 shows that Play continues from a set cursor, not from the
    // ring's start.
    ASSERT_EQ(b->SetCurrentPosition(400), DS_OK);
    // Taken before Play, so `played` can only overstate the time the buffer ran.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(b->Play(DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(b->Stop(), DS_OK);
    const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    const DWORD stopped = cursor(*b);
    // At least the 100 ms slept (17640 bytes), no more than the time between
    // Play and Stop (under 1 s, the ring), and whole sample frames.
    EXPECT_GE(stopped, 400u + 17640u);
    // The upper bound only holds before the cursor could wrap past the 176400-byte ring, hence the
    // 0.99 s guard; the extra 4 bytes allow one frame of rounding, e.g. 0.105 s gives at most 400
    // + 18522 + 4 = 18926.
    if (played < 0.99) EXPECT_LE(stopped, 400u + static_cast<DWORD>(played * 176400) + 4) << "more than the time played";
    EXPECT_EQ(stopped % 4, 0u);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(cursor(*b), stopped) << "a stopped buffer's cursor moved";
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    // After Stop both the playing and the looping bits are clear.
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(b->Play(DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(20ms);
    // 20 ms more adds about 3528 bytes, far from wrapping a cursor near 18000 in a 176400-byte
    // ring.
    EXPECT_GT(cursor(*b), stopped) << "Play continues from where Stop left the cursor";
}

TEST(SoundBuffer, OneShotPlayEndsAtTheRingsEnd) {
    auto device = openNullDevice();
    auto b = make(*device, 4410 * 4);  // 100 ms
    // Flags 0 plays once; after 200 ms of a 100 ms ring playing has ended, and the test expects
    // the cursor back at 0.
    ASSERT_EQ(b->Play(0), DS_OK);
    std::this_thread::sleep_for(200ms);
    DWORD status = 1;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(cursor(*b), 0u);
}

TEST(SoundBuffer, LockGivesTwoAreasWhenTheRangeWraps) {
    auto device = openNullDevice();
    auto b = make(*device, 1000 * 4);
    void *a1 = nullptr, *a2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // In the 4000-byte ring, 1600 bytes from 3000 split into the 1000 up to the end and 600 from
    // offset 0, so the first area lies 3000 bytes past the second, which is the ring's start.
    ASSERT_EQ(b->Lock(3000, 1600, &a1, &n1, &a2, &n2), DS_OK);
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 600u);
    EXPECT_EQ(static_cast<BYTE*>(a1) - static_cast<BYTE*>(a2), 3000);
    EXPECT_EQ(b->Lock(0, 4, &a1, &n1, &a2, &n2), DSERR_INVALIDPARAM) << "a second lock while one is out";
    // A refused Unlock leaves the lock outstanding, which is why the next Unlock with the right
    // order succeeds.
    EXPECT_EQ(b->Unlock(a2, n2, a1, n1), DSERR_INVALIDPARAM) << "areas swapped";
    EXPECT_EQ(b->Unlock(a1, n1, a2, n2), DS_OK);
    // Bad requests.
    EXPECT_EQ(b->Lock(4000, 4, &a1, &n1, &a2, &n2), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 0, &a1, &n1, &a2, &n2), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 4004, &a1, &n1, &a2, &n2), DSERR_INVALIDPARAM);
    // 3998 + 8 runs 6 bytes past the end, which needs the second area the caller did not supply.
    EXPECT_EQ(b->Lock(3998, 8, &a1, &n1, nullptr, nullptr), DSERR_INVALIDPARAM) << "wraps with one area";
    EXPECT_EQ(b->SetCurrentPosition(4000), DSERR_INVALIDPARAM);
    // 2 is not a multiple of the 4-byte frame.
    EXPECT_EQ(b->SetCurrentPosition(2), DSERR_INVALIDPARAM) << "not on a sample frame";
}

TEST(SoundBuffer, LostBufferFailsUntilRestoredWithSilence) {
    auto device = openNullDevice();
    auto made = make(*device, 4000);
    // markLost is not part of SoundBuffer, so the test reaches it through the concrete type.
    auto* b = dynamic_cast<LoopingBuffer*>(made.get());
    ASSERT_NE(b, nullptr);
    // A non-zero pattern makes the silence after Restore observable.
    fillPattern(*b);
    ASSERT_EQ(b->Play(DSBPLAY_LOOPING), DS_OK);
    b->markLost();
    DWORD status = 0;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    // While lost, only the lost bit shows; the playing and looping bits are dropped.
    EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
    void *a1 = nullptr, *a2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    EXPECT_EQ(b->Lock(0, 4, &a1, &n1, &a2, &n2), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Play(DSBPLAY_LOOPING), DSERR_BUFFERLOST);
    EXPECT_EQ(b->GetCurrentPosition(&n1, nullptr), DSERR_BUFFERLOST);
    ASSERT_EQ(b->Restore(), DS_OK);
    EXPECT_EQ(cursor(*b), 0u);
    ASSERT_EQ(b->Lock(0, 4000, &a1, &n1, &a2, &n2), DS_OK);
    // Restore clears the contents: all 4000 bytes come back as zero.
    EXPECT_EQ(std::string(static_cast<char*>(a1), n1), std::string(4000, '\0'));
    b->Unlock(a1, n1, a2, n2);
}

TEST(SoundBuffer, FormatsAndSizesADeviceRefuses) {
    auto device = openNullDevice();
    // Each case pairs a request with the error expected: 8-bit mono passes, while 24 bits, 6
    // channels, a non-PCM tag and an inconsistent byte rate are bad formats, and 2 bytes (below
    // DSBSIZE_MIN) or 4002 (not whole frames) are bad sizes.
    struct Case {
        audio::WaveFormat format;
        DWORD bytes;
        HRESULT error;
    } cases[] = {
        {audio::pcmFormat(22050, 8, 1), 22050, DS_OK},
        {audio::pcmFormat(44100, 24, 2), 6000, DSERR_BADFORMAT},
        {audio::pcmFormat(44100, 16, 6), 6000, DSERR_BADFORMAT},
        {[] { auto f = kCd; f.formatTag = audio::WAVE_FORMAT_IMA_ADPCM; return f; }(), 4000, DSERR_BADFORMAT},
        {[] { auto f = kCd; f.avgBytesPerSec = 1; return f; }(), 4000, DSERR_BADFORMAT},
        {kCd, 2, DSERR_INVALIDPARAM},
        {kCd, 4002, DSERR_INVALIDPARAM},
    };
    for (const auto& c : cases) {
        // Preset to a value no case expects, so success must write DS_OK itself.
        HRESULT error = 12345;
        auto b = device->CreateSoundBuffer(c.format, c.bytes, 0, &error);
        EXPECT_EQ(error, c.error) << c.format.bitsPerSample << " bits, " << c.bytes << " bytes";
        // A buffer comes back exactly when no error is reported.
        EXPECT_EQ(b != nullptr, c.error == DS_OK);
    }
}

TEST(SoundBuffer, FileSinkRecordsExactlyWhatWasPlayedAcrossStopAndLoops) {
    const auto path = ts::scratch() / "out.wav";
    auto device = openFileSink(path.string());
    auto b = make(*device, 4410 * 4);  // a 100 ms ring, so 250 ms of playing loops round it
    ASSERT_TRUE(b);
    fillPattern(*b);
    // The time between each Play and its Stop bounds what may be recorded.
    using SteadyClock = std::chrono::steady_clock;
    // Timing from before Play to after Stop gives the most time the buffer can have played.
    auto playFor = [&](std::chrono::milliseconds time) {
        const auto start = SteadyClock::now();
        EXPECT_EQ(b->Play(DSBPLAY_LOOPING), DS_OK);
        std::this_thread::sleep_for(time);
        EXPECT_EQ(b->Stop(), DS_OK);
        return std::chrono::duration<double>(SteadyClock::now() - start).count();
    };
    double played = playFor(130ms);
    std::this_thread::sleep_for(40ms);  // nothing is played, so nothing is recorded
    played += playFor(120ms);
    const DWORD end = cursor(*b);
    // Destroying the buffer is what the file is read after, so the header's sizes are final by
    // then.
    b.reset();

    const std::string file = ts::readFile(path);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    const std::string data = file.substr(44);
    // The data chunk size in the header's last field must match the bytes that follow.
    EXPECT_EQ(audio::loadLe32(reinterpret_cast<const BYTE*>(file.data() + 40)), data.size());
    // At least the 250 ms slept playing, no more than the time between the
    // Plays and Stops: the 40 ms stopped are not recorded.
    EXPECT_GE(data.size(), 250u * 1764 / 10);
    // 8 allows one frame of rounding for each of the two plays.
    EXPECT_LE(data.size(), static_cast<std::size_t>(played * 176400) + 8);
    // Recording starts at cursor 0 and resumes after Stop where it stopped, so, for example, 44100
    // recorded bytes leave the cursor at 44100 % 17640 = 8820.
    EXPECT_EQ(data.size() % 17640, end) << "the record ends where the cursor stands";
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Byte i of the record must be ring byte i % 17640, which checks both loops and the join
        // across Stop.
        ASSERT_EQ(static_cast<BYTE>(data[i]), static_cast<BYTE>(i % 17640 * 7 % 251)) << "byte " << i;
    }
}

TEST(SoundBuffer, AlsaNullPcmPlaysAndStops) {
    auto device = openAlsaDevice("null");
    // Skipped rather than failed where ALSA has no such PCM.
    if (!device) GTEST_SKIP() << "ALSA has no \"null\" PCM here";
    auto b = make(*device, 17640);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Play(DSBPLAY_LOOPING), DS_OK);
    // The null PCM is not clocked: only that the cursor moves is meaningful.
    DWORD moved = 0;
    // Polls for up to 500 ms (100 tries of 5 ms) until the cursor leaves 0.
    for (int i = 0; i < 100 && moved == 0; ++i) {
        std::this_thread::sleep_for(5ms);
        moved = cursor(*b);
    }
    EXPECT_NE(moved, 0u);
    ASSERT_EQ(b->Stop(), DS_OK);
    const DWORD stopped = cursor(*b);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(cursor(*b), stopped);
    EXPECT_EQ(device->description(), "alsa:null");
}

TEST(SoundBuffer, TheHostSettingChoosesTheDevice) {
    auto key = RegKey::create(HKEY_LOCAL_MACHINE, kHostSettingsKey);
    std::string note;
    // With no Sound value the default is ALSA; the note names ALSA whether a device opened or the
    // null device stood in.
    EXPECT_TRUE(openSoundDevice(&note)) << "default";
    EXPECT_TRUE(note.find("ALSA") != std::string::npos) << note;
    key.setString(kSoundSetting, "null");
    EXPECT_EQ(openSoundDevice()->description(), "null");
    key.setString(kSoundSetting, "file:/tmp/x.wav");
    EXPECT_EQ(openSoundDevice()->description(), "file:/tmp/x.wav");
    // Preset true so that the call must clear it.
    bool silent = true;
    EXPECT_EQ(openSoundDevice(&note, &silent)->description(), "file:/tmp/x.wav");
    EXPECT_FALSE(silent);
    key.setString(kSoundSetting, "null");
    openSoundDevice(&note, &silent);
    EXPECT_FALSE(silent) << "the null device chosen is not a fallback";
    // A named device that does not open: ALSA's default (a sound server's)
    // is tried next; only without it (no card here) the null device stands in.
    key.setString(kSoundSetting, "alsa:no-such-pcm");
    auto fallback = openSoundDevice(&note, &silent);
    // Whether ALSA's default opens depends on the machine, so the expected fallback is worked out
    // here.
    const bool defaultOpens = openAlsaDevice("default") != nullptr;
    EXPECT_EQ(fallback->description(), defaultOpens ? "alsa:default" : "null") << note;
    EXPECT_EQ(silent, !defaultOpens);
    EXPECT_NE(note.find("no-such-pcm cannot be opened"), std::string::npos) << note;
    if (!defaultOpens) EXPECT_NE(note.find("nor can ALSA's default device"), std::string::npos) << note;
    key.setString(kSoundSetting, "bogus");
    // An unknown setting is taken as the default and still yields a device.
    EXPECT_TRUE(openSoundDevice(&note));
    EXPECT_NE(note.find("unknown Sound setting \"bogus\""), std::string::npos) << note;
}

}  // namespace
}  // namespace host::sound
