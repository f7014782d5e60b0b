// WAV files written by ConvertPcmFile from synthesised CD audio, read back
// by the real peers: soxi/sox and libsndfile's sndfile-info must see the
// format the file claims, and sox's decoding must match ours.
#include <gtest/gtest.h>

#include <filesystem>

#include "builder/audio/audio_converter.h"
#include "host/audio/convert_buffer.h"
#include "host/audio/format_catalog.h"
#include "host/audio/test_signal.h"
#include "tests/test_support.h"

namespace builder::audio {
namespace {

using namespace host::audio;
using testsupport::runCommand;
namespace signal = host::audio::testing;

// Each case gives the format to write, what soxi and sndfile-info must report for it, and how
// closely sox's decoding must match ours.
struct PeerCase {
    const char* name;
    WaveFormat format;
    const char* soxEncoding;    // what `soxi -e` says; null: sox refuses it by name (MP3)
    const char* sndfileFormat;  // in `sndfile-info`'s "Format" line
    double minSnrDb;            // sox's decoding against ours; 200 = identical
};

// Every case but MP3 requires byte-identical decoding; MP3 needs only 25 dB SNR.
std::vector<PeerCase> peerCases() {
    return {
        {"pcm16", pcmFormat(44100, 16, 2), "Signed Integer PCM", "WAVE_FORMAT_PCM", 200},
        {"pcm8_mono", pcmFormat(22050, 8, 1), "Unsigned Integer PCM", "WAVE_FORMAT_PCM", 200},
        {"ima", imaAdpcmFormat(44100, 2), "IMA ADPCM", "WAVE_FORMAT_IMA_ADPCM", 200},
        {"ms", msAdpcmFormat(22050, 2), "MS ADPCM", "WAVE_FORMAT_MS_ADPCM", 200},
        {"gsm", gsm610Format(8000), "GSM", "WAVE_FORMAT_GSM610", 200},
        {"alaw", g711Format(WAVE_FORMAT_ALAW, 22050, 2), "A-law", "WAVE_FORMAT_ALAW", 200},
        {"ulaw", g711Format(WAVE_FORMAT_MULAW, 8000, 1), "u-law", "WAVE_FORMAT_MULAW", 200},
        // sox reads no MPEG data inside WAV files: it names the encoding and
        // decodes the data chunk as an MPEG stream instead.
        {"mp3", mp3Format(44100, 2, 128), nullptr, "WAVE_FORMAT_MPEGLAYER3", 25},
    };
}

class PeerCompat : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerCompat, PeersReadTheFormatAndDecodeTheSameAudio) {
    const PeerCase& c = GetParam();
    const auto dir = testsupport::scratch();
    const auto raw = dir / "track.raw";
    const auto wav = dir / "track.wav";
    const std::vector<BYTE> cd = signal::cdTone(2 * 44100 + 123);
    // The raw track is the CD-audio input, and its full byte size is passed to ConvertPcmFile.
    testsupport::writeFile(raw, std::string(cd.begin(), cd.end()));

    host::ScriptedMessageBox messages;
    ScriptedConversionProgress progress;
    CAudioConverter converter(messages, progress);
    ASSERT_TRUE(converter.ConvertPcmFile(raw, wav, c.format, cd.size()));
    // Conversion must succeed without showing any message box.
    ASSERT_TRUE(messages.shown().empty());

    // `soxi -e` prints the encoding name. For MP3 the test instead expects sox's refusal on
    // stderr.
    const auto soxi = runCommand({"soxi", "-e", wav.string()});
    if (c.soxEncoding) {
        ASSERT_EQ(soxi.exitCode, 0) << soxi.err;
        EXPECT_EQ(soxi.out, std::string(c.soxEncoding) + "\n");
        const auto rate = runCommand({"soxi", "-r", wav.string()});
        // sox must also read the sample rate the format claims.
        EXPECT_EQ(rate.out, std::to_string(c.format.samplesPerSec) + "\n");
    } else {
        EXPECT_NE(soxi.err.find("WAV file encoding `MP3' is not supported"), std::string::npos)
            << soxi.err;
    }
    const auto info = runCommand({"sndfile-info", wav.string()});
    // The format name must appear somewhere in sndfile-info's output.
    EXPECT_NE(info.out.find(c.sndfileFormat), std::string::npos) << info.out;

    std::string error;
    // Our own parser must read back exactly the requested format, and it gives the offset of the
    // data chunk.
    const auto layout = readWaveFileLayout(wav, &error);
    ASSERT_TRUE(layout) << error;
    EXPECT_EQ(layout->format, c.format);
    const std::string file = testsupport::readFile(wav);
    const std::vector<BYTE> data(file.begin() + static_cast<long>(layout->dataOffset), file.end());
    // Our decoding to 16-bit PCM, at the file's rate and channel count, is the reference.
    const WaveFormat pcm = pcmFormat(c.format.samplesPerSec, 16, c.format.channels);
    std::vector<BYTE> ours;
    ASSERT_EQ(convertBuffer(c.format, pcm, data, &ours), MMSYSERR_NOERROR);

    std::filesystem::path soxInput = wav;
    // For MP3, the data chunk is copied to a .mp3 file so that sox decodes it as a plain MPEG
    // stream.
    if (!c.soxEncoding) {
        soxInput = dir / "data.mp3";
        testsupport::writeFile(soxInput, std::string(data.begin(), data.end()));
    }
    const auto decoded = dir / "sox.raw";
    // sox writes signed 16-bit little-endian raw samples, the same layout as `ours`, so bytes can
    // be compared directly.
    const auto sox = runCommand({"sox", soxInput.string(), "-t", "raw", "-e", "signed-integer", "-b",
                                 "16", "-L", decoded.string()});
    ASSERT_EQ(sox.exitCode, 0) << sox.err;
    const std::string theirsText = testsupport::readFile(decoded);
    const std::vector<BYTE> theirs(theirsText.begin(), theirsText.end());
    if (c.minSnrDb >= 200) {
        // Identical decoding means the sizes must match as well as the bytes.
        EXPECT_EQ(theirs.size(), ours.size());
        EXPECT_TRUE(theirs == ours) << "sox decodes other samples than ours";
    } else {
        // Lossy cases need only the SNR from bestSnrDb to reach the case's minimum.
        const double snr = signal::bestSnrDb(signal::samplesOf(ours), signal::samplesOf(theirs),
                                              c.format.channels, 2400);
        EXPECT_GE(snr, c.minSnrDb);
    }
}

// Each instance is named after its case, for example PeerCompat/EveryCodec.../ima.
INSTANTIATE_TEST_SUITE_P(EveryCodec, PeerCompat, ::testing::ValuesIn(peerCases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace builder::audio
