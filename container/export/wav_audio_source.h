#pragma once
// A track's WAV file as CD audio (PCM, 44100 Hz, 16 bits, 2 channels),
// whatever format it is stored in: the data chunk runs through a conversion
// stream of the audio compression manager, chunk by chunk, so a long track
// never sits in memory whole. A lossy file gives its decoded audio.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "container/file_io.h"
#include "container/result.h"
#include "host/audio/acm.h"

namespace container::exporting {

class WavAudioSource {
public:
    // Opens the file and a stream from its format to CD audio. The message
    // says what is wrong (missing, no WAVE file, a format without a decoder)
    // without naming the file; the caller names it and the track.
    static Result<std::unique_ptr<WavAudioSource>> open(const std::filesystem::path& path);
    ~WavAudioSource();
    WavAudioSource(const WavAudioSource&) = delete;
    WavAudioSource& operator=(const WavAudioSource&) = delete;

    // Fills `out` with up to `size` bytes of CD audio; returns how many,
    // fewer than `size` only when the audio has ended.
    Result<std::size_t> read(std::uint8_t* out, std::size_t size);

private:
    WavAudioSource() = default;
    Status convertMore();

    File m_file;
    std::uint64_t m_position = 0, m_end = 0;  // of the data chunk in the file
    host::audio::HACMSTREAM m_stream = nullptr;
    host::audio::ACMSTREAMHEADER m_header;
    bool m_prepared = false;
    std::vector<std::uint8_t> m_src, m_dst;
    std::vector<std::uint8_t> m_pending;
    std::size_t m_pendingAt = 0;
    bool m_sourceEnded = false, m_drained = false;
};

}  // namespace container::exporting
