// Choosing, loading, describing and sizing the target format, with the
// registry of a fresh host root per test.
#include <gtest/gtest.h>

#include "builder/audio/audio_format.h"
#include "host/audio/format_catalog.h"
#include "host/registry/registry.h"

namespace builder::audio {
namespace {

using namespace host::audio;

// This opens the same product key the code under test writes, so each test reads back exactly what
// was stored.
host::RegKey key() { return host::RegKey::create(host::HKEY_LOCAL_MACHINE, kProductKey); }

// The stored extra bytes must equal `f.extra` byte for byte, so a PCM format must have left
// "WaveCBData" empty.
void expectRegistryHolds(const WaveFormat& f) {
    host::RegKey k = key();
    EXPECT_EQ(k.dword("WaveFormat"), f.formatTag);
    EXPECT_EQ(k.dword("WaveChannels"), f.channels);
    EXPECT_EQ(k.dword("WaveSamples"), f.samplesPerSec);
    EXPECT_EQ(k.dword("WaveBits"), f.bitsPerSample);
    EXPECT_EQ(k.dword("WaveBytesSec"), f.avgBytesPerSec);
    EXPECT_EQ(k.dword("WaveBlockAlign"), f.blockAlign);
    EXPECT_EQ(k.dword("WaveCBSize"), f.cbSize());
    EXPECT_EQ(k.binary("WaveCBData"), std::string(f.extra.begin(), f.extra.end()));
}

// With no values stored, the first DWORD read fails, so `f` becomes CD audio whatever it held, and
// "WaveCBData" stays absent.
TEST(LoadAudioFormat, EmptyRegistryResetsToCdAudio) {
    WaveFormat f = gsm610Format(8000);
    LoadAudioFormat(f);
    EXPECT_EQ(f, cdAudioFormat());
    host::RegKey k = key();
    EXPECT_EQ(k.dword("WaveSamples"), 44100u);
    EXPECT_EQ(k.dword("WaveBlockAlign"), 4u);
    EXPECT_FALSE(k.value("WaveCBData"));  // the reset does not write the extra bytes
}

// This is a round trip through SaveAudioFormat: MS ADPCM's extra bytes must come back with it.
TEST(LoadAudioFormat, SavedFormatComesBackWithItsExtraBytes) {
    const WaveFormat ms = msAdpcmFormat(22050, 2);
    SaveAudioFormat(ms);
    WaveFormat f;
    LoadAudioFormat(f);
    EXPECT_EQ(f, ms);
}

// Every DWORD is present here, yet the missing binary value alone resets all of them to CD audio.
TEST(LoadAudioFormat, MissingExtraBytesResetTheWholeFormat) {
    SaveAudioFormat(imaAdpcmFormat(22050, 1));
    key().deleteValue("WaveCBData");
    WaveFormat f;
    LoadAudioFormat(f);
    EXPECT_EQ(f, cdAudioFormat());
    host::RegKey k = key();
    EXPECT_EQ(k.dword("WaveFormat"), 1u);
    EXPECT_EQ(k.dword("WaveBits"), 16u);
    EXPECT_EQ(k.dword("WaveBytesSec"), 176400u);
    EXPECT_EQ(k.dword("WaveCBSize"), 0u);
}

// A missing DWORD counts as a successful read of 0, so the rest of the format loads unchanged.
TEST(LoadAudioFormat, OnlyWaveBitsMissingIsWrittenAndReadAsZero) {
    SaveAudioFormat(pcmFormat(22050, 16, 2));
    key().deleteValue("WaveBits");
    WaveFormat f;
    LoadAudioFormat(f);
    EXPECT_EQ(f.bitsPerSample, 0);
    EXPECT_EQ(f.samplesPerSec, 22050u);
    EXPECT_EQ(key().dword("WaveBits"), 0u);
}

// With 32 extra bytes stored, a size of 65 passes the 64-byte limit, and a size of 40 asks for
// more bytes than are stored; both reset.
TEST(LoadAudioFormat, ExtraBytesThatDoNotFitOrAreShortReset) {
    for (DWORD cbSize : {65u, 40u}) {
        SaveAudioFormat(msAdpcmFormat(22050, 2));  // 32 extra bytes stored
        key().setDword("WaveCBSize", cbSize);
        WaveFormat f;
        LoadAudioFormat(f);
        EXPECT_EQ(f, cdAudioFormat()) << cbSize;
    }
}

// One chooser call is expected, opened on the job's CD audio format, with no messages shown and
// the choice saved.
TEST(ChooseAudioFormat, ChoiceIsTakenAndWritten) {
    ScriptedFormatChooser chooser;
    host::ScriptedMessageBox messages;
    chooser.answerFormat(pcmFormat(22050, 16, 2));
    WaveFormat f = cdAudioFormat();
    EXPECT_TRUE(ChooseAudioFormat(f, chooser, messages, false));
    EXPECT_EQ(f, pcmFormat(22050, 16, 2));
    ASSERT_EQ(chooser.calls().size(), 1u);
    EXPECT_EQ(chooser.calls()[0].title, "Audio Quality      ");
    ASSERT_TRUE(chooser.calls()[0].current);  // starts on the job's format
    EXPECT_EQ(chooser.calls()[0].choices[*chooser.calls()[0].current].format, cdAudioFormat());
    EXPECT_TRUE(messages.shown().empty());
    expectRegistryHolds(f);
}

// Stereo GSM 6.10 cannot be produced from CD audio, so message 149 appears. The second chooser
// call must start on the restored IMA ADPCM format, and answering index 0 there ends the loop with
// that entry.
TEST(ChooseAudioFormat, ImpossibleChoiceShows149AndReopensOnThePreviousFormat) {
    ScriptedFormatChooser chooser;
    host::ScriptedMessageBox messages;
    messages.answer(host::IDOK);
    WaveFormat impossible = gsm610Format(8000);
    impossible.channels = 2;
    chooser.answerFormat(impossible);
    chooser.answerIndex(0);
    WaveFormat f = imaAdpcmFormat(22050, 2);
    ChooseAudioFormat(f, chooser, messages, false);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "Cannot convert audio to requested format.");
    EXPECT_EQ(messages.shown()[0].icon(), host::MB_ICONSTOP);
    ASSERT_EQ(chooser.calls().size(), 2u);
    const auto& second = chooser.calls()[1];
    ASSERT_TRUE(second.current);
    EXPECT_EQ(second.choices[*second.current].format, imaAdpcmFormat(22050, 2));
    EXPECT_EQ(f, second.choices[0].format);
}

// The cancel leaves a convertible format, so the trial open succeeds, no message appears, and the
// old format is still written.
TEST(ChooseAudioFormat, CancelKeepsTheOldFormatAndStillWritesIt) {
    ScriptedFormatChooser chooser;
    host::ScriptedMessageBox messages;
    chooser.answerError(ACMERR_CANCELED);
    WaveFormat f = msAdpcmFormat(44100, 2);
    ChooseAudioFormat(f, chooser, messages, false);
    EXPECT_EQ(f, msAdpcmFormat(44100, 2));
    EXPECT_TRUE(messages.shown().empty());
    expectRegistryHolds(f);
}

// Passing true for modifyingQueuedJob skips saving, so not even "WaveFormat" exists afterwards.
TEST(ChooseAudioFormat, ModifyingAQueuedJobWritesNothing) {
    ScriptedFormatChooser chooser;
    host::ScriptedMessageBox messages;
    chooser.answerFormat(pcmFormat(8000, 8, 1));
    WaveFormat f = cdAudioFormat();
    ChooseAudioFormat(f, chooser, messages, true);
    EXPECT_EQ(f, pcmFormat(8000, 8, 1));
    EXPECT_FALSE(key().value("WaveFormat"));
}

// A chooser failure stops after one message, naming the call and its result, and the untouched
// format is still saved.
TEST(ChooseAudioFormat, ChooserErrorShows148AndKeepsTheFormat) {
    ScriptedFormatChooser chooser;
    host::ScriptedMessageBox messages;
    messages.answer(host::IDOK);
    chooser.answerError(MMSYSERR_NOMEM);
    WaveFormat f = pcmFormat(11025, 16, 1);
    ChooseAudioFormat(f, chooser, messages, false);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "Fatal ACM error acmFormatChoose returned 7");
    EXPECT_EQ(f, pcmFormat(11025, 16, 1));
    expectRegistryHolds(f);
}

// A zero bit depth makes the trial open fail. Because the chooser was cancelled, the loop ends
// after one call and one message, with CD audio.
TEST(ChooseAudioFormat, CancelOnAnUnusableFormatEndsWithCdAudio) {
    ScriptedFormatChooser chooser;
    host::ScriptedMessageBox messages;
    messages.answer(host::IDOK);
    chooser.answerError(ACMERR_CANCELED);
    WaveFormat f = pcmFormat(22050, 16, 2);
    f.bitsPerSample = 0;  // as a registry without "WaveBits" loads it
    ChooseAudioFormat(f, chooser, messages, false);
    EXPECT_EQ(chooser.calls().size(), 1u);
    EXPECT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(f, cdAudioFormat());
}

// This covers the full text, the tag name alone when the details fail on zero bits, and false with
// `text` kept for an unknown tag.
TEST(DescribeAudioFormat, TagNameAndDetails) {
    std::string text = "old";
    EXPECT_TRUE(DescribeAudioFormat(pcmFormat(22050, 16, 2), text));
    EXPECT_EQ(text, "PCM, 22.050 kHz, 16 Bit, Stereo");
    EXPECT_TRUE(DescribeAudioFormat(gsm610Format(8000), text));
    EXPECT_EQ(text, "GSM 6.10, 8.000 kHz, Mono");
    WaveFormat broken = pcmFormat(22050, 16, 2);
    broken.bitsPerSample = 0;
    EXPECT_TRUE(DescribeAudioFormat(broken, text));
    EXPECT_EQ(text, "PCM");
    broken.formatTag = 0x4321;
    text = "kept";
    EXPECT_FALSE(DescribeAudioFormat(broken, text));
    EXPECT_EQ(text, "kept");
}

// Each expected value is 2352 ÷ (176400 ÷ bytes per second), truncated. For example, 48000 Hz
// stereo is 192000 bytes/s and gives 2560, more than a CD frame.
TEST(BytesPerCdFrame, RatioOfBytesPerSecond) {
    EXPECT_EQ(BytesPerCdFrame(cdAudioFormat()), 2352u);
    EXPECT_EQ(BytesPerCdFrame(pcmFormat(22050, 16, 2)), 1176u);
    EXPECT_EQ(BytesPerCdFrame(pcmFormat(22050, 16, 1)), 588u);
    EXPECT_EQ(BytesPerCdFrame(pcmFormat(11025, 8, 1)), 147u);
    EXPECT_EQ(BytesPerCdFrame(pcmFormat(48000, 16, 2)), 2560u);
    EXPECT_EQ(BytesPerCdFrame(gsm610Format(8000)), 21u);  // 1625 bytes/s
    WaveFormat none = gsm610Format(8000);
    none.avgBytesPerSec = 0;
    EXPECT_EQ(BytesPerCdFrame(none), 0u);
}

}  // namespace
}  // namespace builder::audio
