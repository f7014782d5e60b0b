#pragma once
// A wave format description: the 18-byte fixed part (tag, channels, rate,
// average bytes per second, block align, bits per sample, extra size) and the
// format's extra bytes, as WAV files and the registry store it. Read and
// written field by field, little-endian.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/base/win_types.h"
#include "host/ipc/wire.h"

namespace host::audio {

inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;  // MS ADPCM
inline constexpr WORD WAVE_FORMAT_ALAW = 0x0006;
inline constexpr WORD WAVE_FORMAT_MULAW = 0x0007;
inline constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x0011;
inline constexpr WORD WAVE_FORMAT_GSM610 = 0x0031;
inline constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;

// Size of the fixed part in bytes.
inline constexpr std::size_t kWaveFormatFixedSize = 18;

struct WaveFormat {
    WORD formatTag = WAVE_FORMAT_PCM;
    WORD channels = 2;
    DWORD samplesPerSec = 44100;
    DWORD avgBytesPerSec = 176400;
    WORD blockAlign = 4;
    WORD bitsPerSample = 16;
    std::vector<BYTE> extra;  // cbSize == extra.size()

    WORD cbSize() const { return static_cast<WORD>(extra.size()); }
    // 18 + extra size.
    std::size_t byteSize() const { return kWaveFormatFixedSize + extra.size(); }
    // Same fixed fields and extra bytes.
    bool operator==(const WaveFormat&) const = default;
};

// CD audio: PCM, 2 channels, 44100 Hz, 176400 bytes/s, block align 4, 16 bits.
WaveFormat cdAudioFormat();

// A PCM format from rate, bits and channels with block align and bytes per
// second worked out.
WaveFormat pcmFormat(DWORD samplesPerSec, WORD bitsPerSample, WORD channels);

// The 18 + cbSize bytes of `format`.
std::vector<BYTE> serializeWaveFormat(const WaveFormat& format);
// Appends the same bytes to `out`.
void appendWaveFormat(const WaveFormat& format, std::vector<BYTE>& out);

// Parses a format from `bytes`: the fixed part and then cbSize extra bytes.
// Nothing when fewer than 18 bytes or fewer than 18 + cbSize bytes are given.
std::optional<WaveFormat> parseWaveFormat(std::span<const BYTE> bytes);

// Little-endian helpers: the host layer's, named here for this folder's codecs.
using wire::loadLe16;
using wire::loadLe32;
using wire::storeLe16;
using wire::storeLe32;
inline void appendLe16(std::vector<BYTE>& out, WORD v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}
inline void appendLe32(std::vector<BYTE>& out, DWORD v) {
    appendLe16(out, static_cast<WORD>(v));
    appendLe16(out, static_cast<WORD>(v >> 16));
}

}  // namespace host::audio
