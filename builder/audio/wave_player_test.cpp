// The test dialogues' player: its refusals and a play that starts and stops.
#include "builder/audio/wave_player.h"

#include <gtest/gtest.h>

#include "builder/audio/analog_strings.h"
#include "builder/audio/wav_writer.h"
#include "tests/test_support.h"

namespace builder::audio {
namespace {

// A target window that ignores every message; play only needs somewhere to post its completion.
class Window : public host::sound::SoundWindow {
protected:
    void handle(const host::sound::SoundMessage&) override {}
};

TEST(WavePlayer, RefusesWithoutDeviceOrFileAndPlaysADecodedFile) {
    host::ScriptedMessageBox messages;
    const auto wav = testsupport::scratch() / "test.wav";
    CWavePlayer none(messages, [] { return std::unique_ptr<host::sound::SoundDevice>(); });
    // Two OK answers, one for each of the two refusals that come next.
    messages.answer({host::IDOK, host::IDOK});
    EXPECT_FALSE(none.open(wav));
    CWavePlayer player(messages, [] { return host::sound::openNullDevice(); });
    // The WAV file has not been written yet, so this open stops at the file check.
    EXPECT_FALSE(player.open(wav));
    ASSERT_EQ(messages.shown().size(), 2u);
    EXPECT_EQ(messages.shown()[0].text, kAnalogStrings.text(182));
    EXPECT_EQ(messages.shown()[1].text, kAnalogStrings.text(183));

    // A second of 22 kHz mono written as the builder writes WAV files.
    const WaveFormat format = host::audio::pcmFormat(22050, 16, 1);
    WavFileWriter writer;
    ASSERT_TRUE(writer.create(wav) && writer.writeHeader(format));
    // One second of 16-bit mono at 22050 Hz is 22050 * 2 = 44100 bytes.
    std::vector<BYTE> audio(44100, 0x11);
    ASSERT_TRUE(writer.append(audio) && writer.complete());
    writer.close();
    ASSERT_TRUE(player.open(wav));
    Window window;
    ASSERT_TRUE(player.play(&window));
    EXPECT_TRUE(player.playing());
    player.close();
    EXPECT_FALSE(player.playing());
    // Opening and playing the valid file showed no further message.
    EXPECT_EQ(messages.shown().size(), 2u);
}

}  // namespace
}  // namespace builder::audio
