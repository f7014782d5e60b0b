// Every codec encodes synthesised CD audio and decodes it again close to the
// original; block codecs produce whole blocks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/audio/convert_buffer.h"
#include "host/audio/format_catalog.h"
#include "host/audio/test_signal.h"

namespace host::audio {
namespace {

using testing::bestSnrDb;
using testing::cdTone;
using testing::samplesOf;

// One round-trip case: a destination format, the lowest signal-to-noise ratio its decoded audio
// may have, and how far bestSnrDb may shift the decoded audio to line it up.
struct CodecCase {
    const char* name;
    WaveFormat format;
    double minSnrDb;
    long maxLag;  // codec delay in frames to search over
};

// Lossless 16-bit PCM must match almost exactly, hence 200 dB. The lossy codecs get lower floors.
// Only the MP3 cases search up to 2400 frames of lag.
std::vector<CodecCase> codecCases() {
    return {
        {"pcm16_44100_stereo", pcmFormat(44100, 16, 2), 200, 0},
        {"pcm16_22050_mono", pcmFormat(22050, 16, 1), 200, 0},
        {"pcm8_11025_stereo", pcmFormat(11025, 8, 2), 35, 0},
        {"ima_44100_stereo", imaAdpcmFormat(44100, 2), 25, 0},
        {"ima_22050_mono", imaAdpcmFormat(22050, 1), 25, 0},
        {"ms_44100_stereo", msAdpcmFormat(44100, 2), 25, 0},
        {"ms_8000_mono", msAdpcmFormat(8000, 1), 20, 0},
        {"alaw_22050_stereo", g711Format(WAVE_FORMAT_ALAW, 22050, 2), 30, 0},
        {"ulaw_8000_mono", g711Format(WAVE_FORMAT_MULAW, 8000, 1), 30, 0},
        {"gsm_8000", gsm610Format(8000), 8, 0},
        {"gsm_44100", gsm610Format(44100), 8, 0},
        {"mp3_44100_stereo_128", mp3Format(44100, 2, 128), 15, 2400},
        {"mp3_22050_mono_32", mp3Format(22050, 1, 32), 10, 2400},
    };
}

class CodecRoundTrip : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecRoundTrip, DecodesCloseToTheSourceInWholeBlocks) {
    const CodecCase& c = GetParam();
    // The reference is 16-bit PCM at the codec's own rate and channel count, so the comparison
    // never mixes rates. The encode step goes straight from CD audio, so it also runs the sample
    // stage.
    const WaveFormat pcm = pcmFormat(c.format.samplesPerSec, 16, c.format.channels);
    const std::vector<BYTE> cd = cdTone(44100);

    std::vector<BYTE> reference, encoded, decoded;
    ASSERT_EQ(convertBuffer(cdAudioFormat(), pcm, cd, &reference), MMSYSERR_NOERROR);
    ASSERT_EQ(convertBuffer(cdAudioFormat(), c.format, cd, &encoded), MMSYSERR_NOERROR);
    ASSERT_EQ(convertBuffer(c.format, pcm, encoded, &decoded), MMSYSERR_NOERROR);

    const auto layout = servedLayout(c.format);
    ASSERT_TRUE(layout);
    if (!layout->variable) {
        EXPECT_EQ(encoded.size() % layout->bytesPerBlock, 0u);
        // The last block is the only one padded with silence.
        const std::size_t frames = reference.size() / pcm.blockAlign;
        // This checks that the block count is the frame count rounded up to whole blocks. For IMA
        // at 22050 Hz mono (1017 frames per block), 22050 frames give 21 full blocks plus 693
        // frames, so 22 blocks of 512 bytes.
        EXPECT_EQ(encoded.size() / layout->bytesPerBlock,
                  (frames + layout->framesPerBlock - 1) / layout->framesPerBlock);
    }
    // Decoded audio may run longer than the reference, because the last block carries padding, but
    // it must never be shorter.
    ASSERT_GE(decoded.size(), reference.size());
    const double snr = bestSnrDb(samplesOf(reference), samplesOf(decoded), pcm.channels, c.maxLag);
    // The measured ratio is stored in the test's recorded properties, so it can be read even when
    // the case passes.
    RecordProperty("snr_db", std::to_string(snr));
    EXPECT_GE(snr, c.minSnrDb) << c.name;
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, CodecRoundTrip, ::testing::ValuesIn(codecCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CodecRoundTrip, Mp3AudioStartsOnTimeWithoutTheStreamDelay) {
    // Half a second of silence, then a tone: decoded, the tone starts where
    // it started before encoding (LAME's and the decoder's delays dropped).
    struct Case {
        WaveFormat format;
    } cases[] = {{mp3Format(44100, 2, 128)}, {mp3Format(22050, 1, 32)}, {mp3Format(8000, 1, 16)}};
    std::vector<BYTE> cd = cdTone(44100);
    // Zeroes the first 22050 × 4 bytes, which is 22050 stereo 16-bit frames: half a second at
    // 44100 Hz.
    std::fill(cd.begin(), cd.begin() + 22050 * 4, 0);
    for (const Case& c : cases) {
        const WaveFormat pcm = pcmFormat(c.format.samplesPerSec, 16, c.format.channels);
        SCOPED_TRACE(std::to_string(pcm.samplesPerSec) + " Hz");
        std::vector<BYTE> reference, encoded, decoded;
        ASSERT_EQ(convertBuffer(cdAudioFormat(), pcm, cd, &reference), MMSYSERR_NOERROR);
        ASSERT_EQ(convertBuffer(cdAudioFormat(), c.format, cd, &encoded), MMSYSERR_NOERROR);
        ASSERT_EQ(convertBuffer(c.format, pcm, encoded, &decoded), MMSYSERR_NOERROR);
        // The first frame louder than half the tone's level.
        auto onset = [&](const std::vector<BYTE>& bytes) {
            const auto samples = samplesOf(bytes);
            for (std::size_t i = 0; i < samples.size(); ++i)
                if (std::abs(samples[i]) > 6000) return static_cast<long>(i / pcm.channels);
            return -1L;
        };
        const long want = onset(reference), got = onset(decoded);
        // A reference onset above zero proves the leading silence survived the conversion to PCM,
        // so the check below is meaningful.
        ASSERT_GT(want, 0);
        // Within a few milliseconds (the codec smears an onset a little).
        EXPECT_LE(std::abs(got - want), static_cast<long>(pcm.samplesPerSec / 200)) << "tone at " << got << ", not " << want;
        EXPECT_GE(decoded.size(), reference.size());
    }
}

TEST(CodecRoundTrip, RateConversionKeepsLengthAndTone) {
    const std::vector<BYTE> cd = cdTone(44100);
    std::vector<BYTE> down, up;
    ASSERT_EQ(convertBuffer(cdAudioFormat(), pcmFormat(22050, 16, 2), cd, &down), MMSYSERR_NOERROR);
    // 22050 × 4 is one second of 16-bit stereo at 22050 Hz. The halved rate must give exactly half
    // the bytes, with no tail lost and none added.
    EXPECT_EQ(down.size(), 22050u * 4);  // the resampler's delay is emptied at the end
    ASSERT_EQ(convertBuffer(pcmFormat(22050, 16, 2), cdAudioFormat(), down, &up), MMSYSERR_NOERROR);
    EXPECT_EQ(up.size(), cd.size());
    // Tones far below the new Nyquist rate survive the round trip.
    EXPECT_GE(testing::snrDb(samplesOf(cd), samplesOf(up), 2), 20.0);
}

TEST(CodecRoundTrip, StereoToMonoAveragesAndMonoToStereoCopies) {
    std::vector<BYTE> cd(8);
    storeLe16(&cd[0], 1000);
    storeLe16(&cd[2], static_cast<WORD>(-3000));
    storeLe16(&cd[4], 20000);
    storeLe16(&cd[6], 20001);
    std::vector<BYTE> mono, stereo;
    ASSERT_EQ(convertBuffer(cdAudioFormat(), pcmFormat(44100, 16, 1), cd, &mono), MMSYSERR_NOERROR);
    // The mono values are pair averages: (1000 − 3000) / 2 = −1000, and (20000 + 20001) / 2 =
    // 20000.5, kept as 20000.
    EXPECT_EQ(samplesOf(mono), (std::vector<std::int16_t>{-1000, 20000}));
    ASSERT_EQ(convertBuffer(pcmFormat(44100, 16, 1), cdAudioFormat(), mono, &stereo),
              MMSYSERR_NOERROR);
    EXPECT_EQ(samplesOf(stereo), (std::vector<std::int16_t>{-1000, -1000, 20000, 20000}));
}

TEST(CodecRoundTrip, DamagedMsAdpcmPredictorIsAnErrorNotACrash) {
    const WaveFormat ms = msAdpcmFormat(22050, 1);
    std::vector<BYTE> block(ms.blockAlign, 0);
    block[0] = 7;  // past the seven predictor pairs
    std::vector<BYTE> out;
    // The block is otherwise all zero, so the bad predictor index is the only fault and must
    // surface as MMSYSERR_ERROR.
    EXPECT_EQ(convertBuffer(ms, pcmFormat(22050, 16, 1), block, &out), MMSYSERR_ERROR);
}

TEST(CodecRoundTrip, GarbageForEveryDecoderStaysInBounds) {
    // The fixed seed makes the junk identical on every run, so a failing case can be reproduced.
    std::mt19937 random(7);
    std::vector<BYTE> junk(20000);
    for (BYTE& b : junk) b = static_cast<BYTE>(random());
    for (const CodecCase& c : codecCases()) {
        std::vector<BYTE> out;
        const MMRESULT rc =
            convertBuffer(c.format, pcmFormat(c.format.samplesPerSec, 16, c.format.channels), junk, &out);
        // Junk may decode to noise or be refused, but no decoder may return any other code.
        EXPECT_TRUE(rc == MMSYSERR_NOERROR || rc == MMSYSERR_ERROR) << c.name;
    }
}

}  // namespace
}  // namespace host::audio
