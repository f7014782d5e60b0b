#pragma once
// CTrackConverter: turns the track file's audio data into PCM for the sound
// buffer through an audio compression manager stream, in chunks of 16384
// source bytes, all buffers allocated at open.
//
// Open tries CD audio (44.1 kHz, 16 bits, stereo) first and otherwise the
// format the manager suggests with the tag and bits fixed (PCM, 16 bits), so a
// track the manager cannot turn into CD audio plays at its own rate and
// channel count. No conversion at all shows message 107.

#include <vector>

#include "host/audio/acm.h"
#include "host/win/message_box.h"
#include "player/track_file.h"

namespace player {

class CTrackConverter {
public:
    CTrackConverter() = default;
    ~CTrackConverter() { Close(); }
    CTrackConverter(const CTrackConverter&) = delete;
    CTrackConverter& operator=(const CTrackConverter&) = delete;

    // Opens a stream from `file`'s format to PCM. On success `*format` holds
    // the output format. On failure with no conversion, message 107 goes to
    // `messages` (when given); every failure leaves nothing allocated.
    bool Open(TrackFile& file, host::audio::WaveFormat* format, host::MessageBoxPort* messages);
    // Delivers up to `length` PCM bytes into `out`: fewer only at the end of
    // the data; -1 on a read or conversion failure.
    long Read(host::BYTE* out, host::DWORD length);
    // Positions the reader `frames` CD frames into the audio data (once, before the first Read).
    bool Skip(host::DWORD frames);
    void Close();

    // For tests and the playback: samples per block as worked out at open.
    host::DWORD samplesPerBlock() const { return m_samplesPerBlock; }
    const host::audio::WaveFormat& outputFormat() const { return m_output; }

private:
    bool fillDestination();
    // Converts the first `length` source bytes (0: only what the stream holds).
    bool convert(host::DWORD length);

    TrackFile* m_file = nullptr;
    host::audio::WaveFormat m_source;
    host::audio::WaveFormat m_output;
    host::DWORD m_samplesPerBlock = 0;
    host::audio::HACMSTREAM m_stream = nullptr;
    host::audio::ACMSTREAMHEADER m_header;
    bool m_prepared = false;
    std::vector<host::BYTE> m_src, m_dst;
    host::DWORD m_produced = 0, m_readIndex = 0, m_lastRead = 0;
    bool m_drained = false;  // the data has ended and the stream gave up its tail
};

}  // namespace player
