#pragma once
// What this audio manager knows about each format tag: whether a format is
// well formed and served, its block layout, its name and description, the
// standard formats of each codec, and the list offered when CD audio is the
// source. The stream code and the chooser share this one table.

#include <optional>
#include <string>
#include <vector>

#include "host/audio/wave_format.h"

namespace host::audio {

// Block layout of a served format: `bytesPerBlock` bytes hold
// `framesPerBlock` sample frames (one sample of each channel). MPEG Layer-3
// has no fixed block: its figures are for one frame of the largest size.
struct BlockLayout {
    std::size_t framesPerBlock = 1;
    std::size_t bytesPerBlock = 1;
    bool variable = false;  // MPEG Layer-3: frames of varying size
};

// The layout of `format` when this manager can decode and encode it; nothing
// when the tag is unknown or the fields contradict each other (wrong block
// align, unsupported rate, bits or channels, short extra bytes).
std::optional<BlockLayout> servedLayout(const WaveFormat& format);

// The name of a format tag ("PCM", "IMA ADPCM", ...); nothing for an unknown tag.
std::optional<std::string> formatTagName(WORD tag);

// Rate, bits and channels in words, e.g. "22.050 kHz, 16 Bit, Stereo"; for
// MPEG Layer-3 the bit rate first ("128 kBit/s, 44.100 kHz, Stereo").
// Nothing when the format is not served.
std::optional<std::string> formatDescription(const WaveFormat& format);

// Standard formats of each codec, filled in as the codecs expect them.
WaveFormat imaAdpcmFormat(DWORD samplesPerSec, WORD channels);
WaveFormat msAdpcmFormat(DWORD samplesPerSec, WORD channels);
WaveFormat gsm610Format(DWORD samplesPerSec);
WaveFormat g711Format(WORD tag, DWORD samplesPerSec, WORD channels);  // A-law or µ-law
WaveFormat mp3Format(DWORD samplesPerSec, WORD channels, DWORD kbitPerSec);

// Every format offered for conversion from `source`, tag by tag in a fixed
// order (PCM, MS ADPCM, A-law, µ-law, IMA ADPCM, GSM 6.10, MPEG Layer-3);
// empty when `source` is not served.
std::vector<WaveFormat> formatsConvertibleFrom(const WaveFormat& source);

// The tags this manager serves, in the order above.
std::vector<WORD> servedFormatTags();

// Samples per block stored in the extra bytes of IMA/MS ADPCM and GSM formats.
std::optional<WORD> samplesPerBlockField(const WaveFormat& format);

}  // namespace host::audio
