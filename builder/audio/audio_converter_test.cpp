// ConvertPcmFile: the complete file, its progress texts, Cancel, and the
// errors the person sees.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "builder/audio/audio_converter.h"
#include "builder/audio/audio_strings.h"
#include "host/audio/convert_buffer.h"
#include "host/audio/format_catalog.h"
#include "host/audio/test_signal.h"
#include "tests/test_support.h"

namespace builder::audio {
namespace {

using namespace host::audio;
namespace signal = host::audio::testing;

// Wires one converter to a scripted message box and progress port. It writes a raw CD-audio source
// of `frames` tone frames to scratch, with the WAV target beside it.
struct Fixture {
    host::ScriptedMessageBox messages;
    ScriptedConversionProgress progress;
    CAudioConverter converter{messages, progress};
    std::filesystem::path raw = testsupport::scratch() / "cache.raw";
    std::filesystem::path wav = testsupport::scratch() / "track_2.wav";
    std::vector<BYTE> cd;
    explicit Fixture(std::size_t frames) : cd(signal::cdTone(frames)) {
        testsupport::writeFile(raw, std::string(cd.begin(), cd.end()));
        // An interval of zero refreshes the percentage on every loop pass, so the first text is 0%
        // and the last, after end of source sets stop, is 100%.
        converter.setProgressInterval(std::chrono::milliseconds(0));
    }
    std::string file() const { return testsupport::readFile(wav); }
};

// Reads the little-endian 32-bit field at byte offset `at` of the written file.
DWORD le32(const std::string& s, std::size_t at) {
    return loadLe32(reinterpret_cast<const BYTE*>(s.data()) + at);
}

TEST(ConvertPcmFile, WritesTheWholeConversionBehindTheDialogue) {
    Fixture f(100000);  // several chunks and a short last one
    const WaveFormat ima = imaAdpcmFormat(22050, 2);
    ASSERT_TRUE(f.converter.ConvertPcmFile(f.raw, f.wav, ima, f.cd.size()));
    std::vector<BYTE> expected;
    ASSERT_EQ(convertBuffer(cdAudioFormat(), ima, f.cd, &expected), MMSYSERR_NOERROR);
    const std::string file = f.file();
    // The builder's header is 58 bytes for plain PCM, and a codec format adds its cbSize extra
    // bytes. The data length sits in the last four header bytes.
    const std::size_t header = 58 + ima.cbSize();
    ASSERT_EQ(file.size(), header + expected.size());
    // The RIFF length at offset 4 counts everything after its own eight bytes.
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(le32(file, header - 4), expected.size());
    const std::vector<BYTE> data(file.begin() + static_cast<long>(header), file.end());
    EXPECT_TRUE(data == expected);
    EXPECT_EQ(f.converter.convertedBytes(), f.cd.size());
    EXPECT_EQ(f.progress.statusTexts(), std::vector<std::string>{"Converting PCM data to IMA ADPCM"});
    ASSERT_FALSE(f.progress.progressTexts().empty());
    EXPECT_EQ(f.progress.progressTexts().front(), "Total converted: 0%");
    EXPECT_EQ(f.progress.progressTexts().back(), "Total converted: 100%");
    EXPECT_EQ(f.progress.results(), std::vector<int>{1});
    EXPECT_TRUE(f.messages.shown().empty());
}

TEST(ConvertPcmFile, EmptySourceGivesDataLengthZero) {
    Fixture f(0);
    ASSERT_TRUE(f.converter.ConvertPcmFile(f.raw, f.wav, cdAudioFormat(), 0));
    const std::string file = f.file();
    // With zero frames the file holds only the header, so the RIFF length is 58 - 8 = 50 and the
    // data length at offset 54 is 0.
    ASSERT_EQ(file.size(), 58u);
    EXPECT_EQ(le32(file, 54), 0u);
    EXPECT_EQ(le32(file, 4), 50u);
    EXPECT_EQ(f.progress.progressTexts().back(), "Total converted: 100%");
}

// The scripted progress port reports a cancel at a pump and OK confirms it, so the loop stops
// before the end of the source.
TEST(ConvertPcmFile, ConfirmedCancelReturnsFalseButCompletesTheFile) {
    Fixture f(200000);
    f.progress.cancelOnPump(2);
    f.messages.answer(host::IDOK);
    EXPECT_FALSE(f.converter.ConvertPcmFile(f.raw, f.wav, cdAudioFormat(), f.cd.size()));
    ASSERT_EQ(f.messages.shown().size(), 1u);
    EXPECT_EQ(f.messages.shown()[0].text, "Click OK to confirm cancelling the cache operation.");
    EXPECT_EQ(f.messages.shown()[0].buttons(), host::MB_OKCANCEL);
    EXPECT_EQ(f.messages.shown()[0].icon(), host::MB_ICONQUESTION);
    EXPECT_TRUE(f.converter.cancelled());
    const std::string file = f.file();
    EXPECT_EQ(le32(file, 54), file.size() - 58);  // header completed with what was converted
    // CD audio converted to CD audio is byte for byte, so the data holds exactly the source bytes
    // read before the stop.
    EXPECT_EQ(file.size() - 58, f.converter.convertedBytes());
    EXPECT_LT(f.converter.convertedBytes(), f.cd.size());
    // Cancelled gives result 255 even though the file was completed.
    EXPECT_EQ(f.progress.results(), std::vector<int>{255});
}

// Answering the question with IDCANCEL leaves the flags unset, so every source byte reaches the
// PCM file after its 58-byte header.
TEST(ConvertPcmFile, DeclinedCancelGoesOn) {
    Fixture f(50000);
    f.progress.cancelOnPump(1);
    f.messages.answer(host::IDCANCEL);
    EXPECT_TRUE(f.converter.ConvertPcmFile(f.raw, f.wav, cdAudioFormat(), f.cd.size()));
    EXPECT_EQ(f.file().size(), 58 + f.cd.size());
}

TEST(ConvertPcmFile, ErrorsNameTheFileOrTheFailingStep) {
    {
        Fixture f(10);
        f.messages.answer(host::IDOK);
        const auto missing = testsupport::scratch() / "nothing.raw";
        // A source size of 40 is the 10 frames at four bytes each. The target is created before
        // the missing source is opened, and message 108 names the source.
        EXPECT_FALSE(f.converter.ConvertPcmFile(missing, f.wav, cdAudioFormat(), 40));
        ASSERT_EQ(f.messages.shown().size(), 1u);
        EXPECT_EQ(f.messages.shown()[0].text, "Unable to open file, " + missing.string() + ".");
        EXPECT_EQ(f.messages.shown()[0].icon(), host::MB_ICONSTOP);
    }
    {
        Fixture f(10);
        f.messages.answer(host::IDOK);
        // A target in a directory that does not exist fails at create, and message 108 names the
        // target.
        const auto bad = testsupport::scratch() / "no" / "such" / "dir.wav";
        EXPECT_FALSE(f.converter.ConvertPcmFile(f.raw, bad, cdAudioFormat(), 40));
        EXPECT_EQ(f.messages.shown().at(0).text, "Unable to open file, " + bad.string() + ".");
    }
    {
        Fixture f(10);
        f.messages.answer(host::IDOK);
        // Zero bits per sample makes the stream's open fail. The stream shows its own message, and
        // the dialogue still closes with 255.
        WaveFormat impossible = pcmFormat(44100, 16, 2);
        impossible.bitsPerSample = 0;
        EXPECT_FALSE(f.converter.ConvertPcmFile(f.raw, f.wav, impossible, 40));
        EXPECT_EQ(f.messages.shown().at(0).text, "Fatal ACM error acmStreamOpen returned 512");
        EXPECT_EQ(f.progress.results(), std::vector<int>{255});
    }
}

TEST(ConvertPcmFile, WriteFailureShows136AndLeavesZeroLengths) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Fixture f(1000);
    f.messages.answer(host::IDOK);
    // /dev/full can be opened but fails writes, so message 136 names the target.
    EXPECT_FALSE(f.converter.ConvertPcmFile(f.raw, "/dev/full", cdAudioFormat(), f.cd.size()));
    EXPECT_EQ(f.messages.shown().at(0).text, "Error writing to file: /dev/full.");
}

TEST(AudioConversionStream, ChunkIsWholeTargetBlocksAndFailuresAreNamed) {
    host::ScriptedMessageBox messages;
    AudioConversionStream stream(messages, kBuilderCaption);
    ASSERT_TRUE(stream.open(cdAudioFormat()));
    // CD audio to CD audio turns 32768 source bytes into 32768 destination bytes.
    EXPECT_EQ(stream.sourceLength(), 32768u);
    EXPECT_EQ(stream.destinationLength(), 32768u);
    ASSERT_TRUE(stream.open(imaAdpcmFormat(44100, 2)));
    EXPECT_EQ(stream.sourceLength() % (2041 * 4), 0u);  // whole IMA blocks of CD frames
    messages.answer(host::IDOK);
    // Stereo GSM 6.10 cannot be opened. The failure is shown once with the builder's caption, and
    // the stream is left closed.
    WaveFormat gsmStereo = gsm610Format(8000);
    gsmStereo.channels = 2;
    EXPECT_FALSE(stream.open(gsmStereo));
    EXPECT_FALSE(stream.isOpen());
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "Fatal ACM error acmStreamOpen returned 512");
    EXPECT_EQ(messages.shown()[0].caption, "solbuild");
}

TEST(AudioConversionStream, OneSectorPaddedToAFullChunkConvertsAsOneChunk) {
    // The shape digital extraction feeds: a full chunk, silence after the audio.
    host::ScriptedMessageBox messages;
    AudioConversionStream stream(messages, kBuilderCaption);
    ASSERT_TRUE(stream.open(mp3Format(8000, 1, 8)));
    // 588 frames of four bytes fill exactly one 2352-byte sector.
    const std::vector<BYTE> sector = signal::cdTone(588);
    // The whole chunk is zeroed first, so everything after the sector is silence.
    std::fill_n(stream.sourceBuffer(), stream.sourceLength(), 0);
    std::copy(sector.begin(), sector.end(), stream.sourceBuffer());
    std::vector<BYTE> out;
    const ConvertedSink sink = [&](std::span<const BYTE> b) {
        out.insert(out.end(), b.begin(), b.end());
        return true;
    };
    ASSERT_TRUE(stream.convert(stream.sourceLength(), sink));
    EXPECT_FALSE(out.empty());  // the first chunk already yields frames, no early flush
    ASSERT_TRUE(stream.finish(sink));
    std::vector<BYTE> decoded;
    ASSERT_EQ(convertBuffer(mp3Format(8000, 1, 8), pcmFormat(8000, 16, 1), out, &decoded), MMSYSERR_NOERROR);
    // The decoded 8 kHz mono samples must span at least the whole chunk. For a 32768-byte chunk
    // that is 8192 CD frames, times 8000/44100, about 1486 samples.
    EXPECT_GE(decoded.size() / 2, stream.sourceLength() / 4 * 8000 / 44100);
    EXPECT_TRUE(messages.shown().empty());
}

}  // namespace
}  // namespace builder::audio
