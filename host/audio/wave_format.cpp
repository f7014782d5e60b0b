/*
 * Builds PCM formats and turns a WaveFormat into its little-endian byte layout and back.
 * appendWaveFormat writes the fields in the order and at the offsets that parseWaveFormat reads,
 * so serialising and then parsing a format gives it back unchanged.
 */
#include "host/audio/wave_format.h"

namespace host::audio {

WaveFormat cdAudioFormat() { return pcmFormat(44100, 16, 2); }

WaveFormat pcmFormat(DWORD samplesPerSec, WORD bitsPerSample, WORD channels) {
    WaveFormat f;
    f.formatTag = WAVE_FORMAT_PCM;
    f.channels = channels;
    f.samplesPerSec = samplesPerSec;
    f.bitsPerSample = bitsPerSample;
    // Bytes per frame: 2 channels × 16 bits / 8 = 4, and 44100 × 4 = 176400 bytes per second.
    f.blockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
    f.avgBytesPerSec = samplesPerSec * f.blockAlign;
    return f;
}

void appendWaveFormat(const WaveFormat& format, std::vector<BYTE>& out) {
    appendLe16(out, format.formatTag);
    appendLe16(out, format.channels);
    appendLe32(out, format.samplesPerSec);
    appendLe32(out, format.avgBytesPerSec);
    appendLe16(out, format.blockAlign);
    appendLe16(out, format.bitsPerSample);
    // Written from the length of extra, so the size field always matches the bytes that follow.
    appendLe16(out, format.cbSize());
    out.insert(out.end(), format.extra.begin(), format.extra.end());
}

std::vector<BYTE> serializeWaveFormat(const WaveFormat& format) {
    std::vector<BYTE> out;
    out.reserve(format.byteSize());
    appendWaveFormat(format, out);
    return out;
}

std::optional<WaveFormat> parseWaveFormat(std::span<const BYTE> bytes) {
    if (bytes.size() < kWaveFormatFixedSize) return std::nullopt;
    const BYTE* p = bytes.data();
    WaveFormat f;
    f.formatTag = loadLe16(p);
    f.channels = loadLe16(p + 2);
    f.samplesPerSec = loadLe32(p + 4);
    f.avgBytesPerSec = loadLe32(p + 8);
    f.blockAlign = loadLe16(p + 12);
    f.bitsPerSample = loadLe16(p + 14);
    const std::size_t cb = loadLe16(p + 16);
    // Bytes after the extra part are ignored.
    if (bytes.size() < kWaveFormatFixedSize + cb) return std::nullopt;
    f.extra.assign(p + kWaveFormatFixedSize, p + kWaveFormatFixedSize + cb);
    return f;
}

}  // namespace host::audio
