// The playback's converter on real files: a start position inside a GSM 6.10
// file lands on a block boundary, and a resampled track keeps its tail.

#include "player/track_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "player/test_disc.h"

namespace player {
namespace {

namespace ts = testsupport;

// A mono or stereo PCM tone at `rate`, 0.3 of full scale.
std::string tone(host::DWORD rate, host::WORD channels, double seconds) {
    // The frame count is truncated; for example, 0.3 s at 8000 Hz gives 2400 frames.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::string pcm(frames * channels * 2, '\0');
    for (std::size_t i = 0; i < frames; ++i) {
        // 9830 is 0.3 of 32767, and the tone is 440 Hz.
        const auto v = static_cast<std::int16_t>(std::lround(9830 * std::sin(2 * M_PI * 440 * i / rate)));
        // Every channel gets the same sample, interleaved as little-endian 16-bit values.
        for (host::WORD c = 0; c < channels; ++c)
            host::audio::storeLe16(reinterpret_cast<host::BYTE*>(pcm.data()) + 2 * (i * channels + c),
                                   static_cast<host::WORD>(v));
    }
    return pcm;
}

// Members are destroyed in reverse order, so the converter's Close runs before the file it points
// to is closed.
struct Opened {
    std::unique_ptr<TrackFile> file;
    CTrackConverter converter;
};

// An ASSERT here only returns from this helper. The checks require every test file to convert to
// CD audio rather than to a suggested format.
void openTrack(const std::filesystem::path& path, Opened& t) {
    t.file = TrackFile::open(path);
    ASSERT_TRUE(t.file) << path;
    ASSERT_TRUE(t.file->findData());
    host::audio::WaveFormat out;
    ASSERT_TRUE(t.converter.Open(*t.file, &out, nullptr));
    ASSERT_EQ(out.samplesPerSec, 44100u);
    ASSERT_EQ(out.channels, 2u);
}

// Reads in 64 KiB pieces until a short read, which Read gives only at the end. A -1 fails the
// expectation and stops the loop.
std::string readAll(CTrackConverter& converter) {
    std::string out;
    std::string chunk(65536, '\0');
    for (;;) {
        const long got = converter.Read(reinterpret_cast<host::BYTE*>(chunk.data()), static_cast<host::DWORD>(chunk.size()));
        EXPECT_GE(got, 0);
        if (got <= 0) break;
        out.append(chunk, 0, static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < chunk.size()) break;
    }
    return out;
}

// The largest absolute 16-bit sample value.
int peak(const std::string& pcm) {
    int most = 0;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
        most = std::max(most, std::abs(static_cast<int>(static_cast<std::int16_t>(
                                  host::audio::loadLe16(reinterpret_cast<const host::BYTE*>(pcm.data()) + i)))));
    return most;
}

TEST(TrackConverter, GsmStartPositionsLandOnBlockBoundaries) {
    // GSM 6.10 has no bits per sample: 65-byte blocks of 320 samples, 1625 bytes a second.
    const auto path = ts::scratch() / "gsm.wav";
    // Makes 3 s of a 440 Hz mono tone at 8000 Hz and 0.3 volume in GSM 6.10.
    const auto sox = ts::runCommand({"sox", "-n", "-r", "8000", "-c", "1", "-e", "gsm-full-rate", path.string(),
                                     "synth", "3", "sine", "440", "vol", "0.3"});
    ASSERT_EQ(sox.exitCode, 0) << sox.err;
    // Each value tests one case: 3 frames is exactly 65 bytes (one block), 4 gives 86 bytes which
    // rounds down to 65, 100 gives 2166 which rounds down to 2145, 150 is exactly 3250, and 151
    // gives 3271 which rounds down to 3250.
    for (host::DWORD frames : {0u, 3u, 4u, 100u, 150u, 151u}) {
        SCOPED_TRACE(frames);
        Opened t;
        openTrack(path, t);
        const host::DWORD size = t.file->remaining();
        ASSERT_TRUE(t.converter.Skip(frames));
        // The skipped byte count is measured as the drop in the remaining count.
        const host::DWORD offset = size - t.file->remaining();
        EXPECT_EQ(offset % 65, 0u);
        // The offset must be the last block boundary at or before the exact byte position.
        EXPECT_LE(offset, 1625u * frames / 75);
        EXPECT_GT(offset + 65, 1625u * frames / 75);
        // The tone stays a tone: a start inside a block decodes full-scale noise.
        std::string pcm(176400 / 5, '\0');
        ASSERT_EQ(t.converter.Read(reinterpret_cast<host::BYTE*>(pcm.data()), static_cast<host::DWORD>(pcm.size())),
                  static_cast<long>(pcm.size()));
        // A 0.3-scale tone peaks near 9830, which falls inside these limits.
        EXPECT_LT(peak(pcm), 16000);
        EXPECT_GT(peak(pcm), 6000);
    }
}

TEST(TrackConverter, ResampledTracksPlayToTheirEnd) {
    struct Case {
        host::DWORD rate;
        host::WORD channels;
        double seconds;
    } cases[] = {{8000, 1, 1.0}, {8000, 1, 0.3}, {11025, 2, 0.5}, {22050, 1, 2.0}, {44100, 2, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                     std::to_string(c.seconds) + " s");
        const auto path = ts::scratch() / "clip.wav";
        ts::writeFile(path, testing::pcmWav(tone(c.rate, c.channels, c.seconds), host::audio::pcmFormat(c.rate, 16, c.channels)));
        Opened t;
        openTrack(path, t);
        const std::string out = readAll(t.converter);
        // The output must hold whole stereo 16-bit frames of 4 bytes each.
        EXPECT_EQ(out.size() % 4, 0u);
        // Within a millisecond of the clip's length.
        EXPECT_NEAR(static_cast<double>(out.size()) / 176400, c.seconds, 0.001);
    }
}

}  // namespace
}  // namespace player
