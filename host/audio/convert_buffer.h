#pragma once
// Whole-buffer conversion and WAV reading for callers that hold all the audio
// at once (the player's tests, tools, comparisons with other decoders).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/audio/acm.h"

namespace host::audio {

// Converts all of `input` from `from` to `to` through a stream, in chunks,
// ending with the end flag so nothing stays in the stream. Returns
// MMSYSERR_NOERROR and the bytes in *output, or the failing call's error.
MMRESULT convertBuffer(const WaveFormat& from, const WaveFormat& to, std::span<const BYTE> input,
                       std::vector<BYTE>* output);

// The parts of a RIFF WAVE file that a reader needs.
struct WaveFileLayout {
    WaveFormat format;
    std::uint64_t dataOffset = 0;  // first byte of the "data" chunk's content
    std::uint32_t dataLength = 0;  // as the chunk states it, cut to what the file holds
};

// Parses the RIFF header, the "fmt " chunk (at least 16 bytes; PCM formats
// without an extra-size field read as extra size 0) and finds the "data"
// chunk. Nothing, with `error` set, when the file cannot be read or is no
// WAVE file of that shape.
std::optional<WaveFileLayout> readWaveFileLayout(const std::filesystem::path& path,
                                                 std::string* error = nullptr);

}  // namespace host::audio
