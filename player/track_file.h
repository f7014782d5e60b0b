#pragma once
// The track's WAV file as the playback reads it: the RIFF walk (first chunk
// "RIFF" with form "WAVE", its "fmt " chunk of at least 16 bytes, then the
// "data" chunk found from the first chunk after the form type) and buffered
// reads of the audio data that never pass the data chunk's remaining count.

#include <cstdio>
#include <filesystem>
#include <memory>

#include "host/audio/wave_format.h"

namespace player {

class TrackFile {
public:
    ~TrackFile();
    TrackFile(const TrackFile&) = delete;
    TrackFile& operator=(const TrackFile&) = delete;

    // Opens the file and reads its format. nullptr when the file cannot be
    // read, its first chunk is not RIFF/WAVE, it has no "fmt " chunk of at
    // least 16 bytes, or the format's extra bytes do not fit in that chunk.
    static std::unique_ptr<TrackFile> open(const std::filesystem::path& path);

    const host::audio::WaveFormat& format() const { return m_format; }

    // Finds the "data" chunk and places the reader at its start. False when
    // there is none (or its header is cut off).
    bool findData();
    // Audio bytes still to be read (the data chunk's size counted down).
    host::DWORD remaining() const { return m_remaining; }

    // Reads up to `bytes`, never more than remaining(); the count read
    // (fewer when the file ends early), or -1 on a read error.
    long read(host::BYTE* out, host::DWORD bytes);
    // Moves the reader `offset` bytes from the start of the audio data and
    // takes the offset off the remaining count (not below 0). False on a seek error.
    bool skipFromDataStart(host::DWORD offset);

private:
    TrackFile() = default;
    bool readFormat(std::uint32_t riffEnd);

    std::FILE* m_file = nullptr;
    host::audio::WaveFormat m_format;
    std::uint64_t m_riffEnd = 0;
    std::uint64_t m_dataStart = 0;
    host::DWORD m_dataSize = 0;
    host::DWORD m_remaining = 0;
};

}  // namespace player
