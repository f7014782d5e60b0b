#pragma once
// Test discs for the player (header only; included by the player's tests and
// benchmark): a three-track audio container in the C: drive's folder with its
// WAV files beside it (two PCM tracks of CD audio, one IMA ADPCM track made
// by sox), and WAV helpers.

#include <filesystem>
#include <string>
#include <vector>

#include "container/writer.h"
#include "host/audio/test_signal.h"
#include "tests/test_support.h"

namespace player::testing {

// A PCM WAV file's bytes: RIFF/WAVE, a 16-byte "fmt " chunk, then "data".
inline std::string pcmWav(const std::string& pcm, const host::audio::WaveFormat& f = host::audio::cdAudioFormat()) {
    std::vector<host::BYTE> h;
    auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
    tag("RIFF");
    host::audio::appendLe32(h, static_cast<host::DWORD>(36 + pcm.size()));
    tag("WAVE");
    tag("fmt ");
    host::audio::appendLe32(h, 16);
    host::audio::appendLe16(h, f.formatTag);
    host::audio::appendLe16(h, f.channels);
    host::audio::appendLe32(h, f.samplesPerSec);
    host::audio::appendLe32(h, f.avgBytesPerSec);
    host::audio::appendLe16(h, f.blockAlign);
    host::audio::appendLe16(h, f.bitsPerSample);
    tag("data");
    host::audio::appendLe32(h, static_cast<host::DWORD>(pcm.size()));
    return std::string(h.begin(), h.end()) + pcm;
}

inline std::string cdTone(double seconds, unsigned seed) {
    auto bytes = host::audio::testing::cdTone(static_cast<std::size_t>(seconds * 44100), seed);
    return std::string(bytes.begin(), bytes.end());
}

// The audio data of a WAV file the file sink wrote (after its 44-byte header).
inline std::string recordedAudio(const std::filesystem::path& path) {
    const std::string file = testsupport::readFile(path);
    return file.size() > 44 ? file.substr(44) : std::string();
}

struct TestDisc {
    std::filesystem::path container;                // host path
    std::string dosPath = "C:\\IMAGES\\DISC.TWK";   // as ContainerFiles names it
    std::vector<std::string> pcm;                   // each track's CD audio (for track 3: the source of its ADPCM)
    std::vector<std::filesystem::path> wavs;
};

// Track 1: 1.5 s PCM; track 2: 3 s PCM; track 3: 2 s IMA ADPCM (sox).
inline TestDisc makeTestDisc(double track2Seconds = 3.0) {
    TestDisc d;
    d.container = testsupport::root() / "drive_c" / "Images" / "Disc.twk";
    std::filesystem::create_directories(d.container.parent_path());
    d.pcm = {cdTone(1.5, 1), cdTone(track2Seconds, 2), cdTone(2.0, 3)};
    container::Header h;
    h.format = container::kFormatMultiTrack;
    h.discKind = container::kDiscAudio;
    h.firstTrack = 1;
    h.lastTrack = 3;
    container::TrackTable table{};
    std::uint32_t start = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const auto sectors = static_cast<std::uint32_t>((d.pcm[k].size() + 2351) / 2352);
        table[k] = {start, start + sectors, static_cast<std::uint8_t>(container::TrackType::Audio), 0,
                    container::wavFileName(d.container, k)};
        h.toc[k] = {container::packRedBook(start), 0x01};
        start += sectors;
    }
    h.leadOut = container::packRedBook(start);
    auto writer = container::ContainerWriter::create(d.container, h, table);
    if (writer) (void)(*writer)->finish();
    for (std::size_t k = 0; k < 3; ++k) d.wavs.push_back(d.container.parent_path() / container::wavFileName(d.container, k));
    testsupport::writeFile(d.wavs[0], pcmWav(d.pcm[0]));
    testsupport::writeFile(d.wavs[1], pcmWav(d.pcm[1]));
    const auto source = testsupport::scratch() / "track3.wav";
    testsupport::writeFile(source, pcmWav(d.pcm[2]));
    testsupport::runCommand({"sox", source.string(), "-e", "ima-adpcm", d.wavs[2].string()});
    return d;
}

// Signal-to-noise ratio in dB of `got` against `want` (16-bit samples, over
// the shorter of the two).
inline double snrDb(const std::string& want, const std::string& got) {
    const std::size_t n = std::min(want.size(), got.size()) / 2;
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = static_cast<std::int16_t>(host::audio::loadLe16(reinterpret_cast<const host::BYTE*>(want.data()) + 2 * i));
        const double b = static_cast<std::int16_t>(host::audio::loadLe16(reinterpret_cast<const host::BYTE*>(got.data()) + 2 * i));
        signal += a * a;
        noise += (a - b) * (a - b);
    }
    return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

}  // namespace player::testing
