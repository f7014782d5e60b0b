#pragma once
// The WAV file every writer of the image builder produces (digital
// extraction, file conversion, direct recording):
//
//   0  "RIFF", u32 header length + data length - 8, "WAVE"
//  12  "fmt ", u32 18 + cb, the 18-byte format and its cb extra bytes
//  38+cb  "fact", u32 4, u32 0 (the sample count is never filled in)
//  50+cb  "data", u32 data length, then the audio
//
// 58 + cb header bytes (58 for PCM); "fact" for every format, no pad bytes.
// The header goes out first with both lengths 0, the audio follows one write
// per converted chunk, and completing the file rewrites the header at offset
// 0 with the real lengths. A file whose writer failed keeps zero lengths.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host/audio/wave_format.h"

namespace builder::audio {

using host::BYTE;
using host::DWORD;
using host::audio::WaveFormat;

// Header length for `format`: 58 + its extra size.
std::size_t wavHeaderLength(const WaveFormat& format);

// The header bytes for `format` and `dataLength` bytes of audio.
std::vector<BYTE> wavHeader(const WaveFormat& format, DWORD dataLength);

class WavFileWriter {
public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Creates (or truncates) the file for writing, unbuffered. False when it
    // cannot be created.
    bool create(const std::filesystem::path& path);
    // Writes the header for `format` with zero lengths at the start.
    bool writeHeader(const WaveFormat& format);
    // Appends audio in one write; false on a write failure or when the data
    // would pass the 4 GiB a WAV file can describe.
    bool append(std::span<const BYTE> bytes);
    // Rewrites the header at offset 0 with the data length.
    bool complete();
    // Closes the file (also done by the destructor); what was written stays.
    void close();

    DWORD dataLength() const { return m_dataLength; }
    std::size_t headerLength() const { return m_header; }
    const std::filesystem::path& path() const { return m_path; }

private:
    bool writeAll(const void* data, std::size_t size);

    int m_fd = -1;
    std::filesystem::path m_path;
    WaveFormat m_format;
    std::size_t m_header = 0;
    DWORD m_dataLength = 0;
};

}  // namespace builder::audio
