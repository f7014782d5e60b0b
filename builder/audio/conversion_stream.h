#pragma once
// The conversion stream every audio writer of the builder uses: CD audio in
// chunks of about 32768 bytes to the job's target format.
//
// Set-up: open a non-real-time stream from CD audio to the target; the
// destination length is the destination size for 32768 source bytes, the
// source length the source size for that destination length (so a chunk is
// whole blocks of the target); both buffers and the stream header are
// prepared. Each failing step shows message 148 with its name.
//
// Feeding: the caller fills sourceBuffer() with up to sourceLength() bytes
// (a sector reader pads the last chunk of a track with silence; a file
// reader gives a shorter last chunk) and calls convert(); the bytes produced
// go to the sink. finish() empties what the stream still holds (resampler
// and encoder delay, a last partial block completed with silence), so the
// file ends with all the audio that went in.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/audio/acm.h"
#include "host/win/message_box.h"

namespace builder::audio {

using host::BYTE;
using host::DWORD;
using host::audio::WaveFormat;

// Receives converted bytes; false stops the conversion (a write failure the
// sink has already reported).
using ConvertedSink = std::function<bool(std::span<const BYTE>)>;

class AudioConversionStream {
public:
    static constexpr DWORD kChunkSourceBytes = 32768;

    AudioConversionStream(host::MessageBoxPort& messages, std::string caption);
    ~AudioConversionStream();
    AudioConversionStream(const AudioConversionStream&) = delete;
    AudioConversionStream& operator=(const AudioConversionStream&) = delete;

    // Sets the stream up for `target`. False after message 148 named
    // "acmStreamOpen", "acmStreamSize", "acmStreamsize - 2" or
    // "acmStreamPrepareheader".
    bool open(const WaveFormat& target);
    bool isOpen() const { return m_stream != nullptr; }

    BYTE* sourceBuffer() { return m_source.data(); }
    DWORD sourceLength() const { return m_sourceLength; }
    DWORD destinationLength() const { return m_destinationLength; }

    // Converts the first `length` (≤ sourceLength()) bytes of the source
    // buffer: with the block-align flag; if that gives nothing, with the end
    // and block-align flags; if still nothing, with the end flag alone.
    // Produced bytes go to `sink`. False after message 148 ("acmStreamConvert",
    // "acmStreamConvert - 2", "acmStreamConvert - 3") or when the sink fails.
    bool convert(DWORD length, const ConvertedSink& sink);
    // Empties the stream into `sink` (the same three steps with no source
    // bytes, until nothing more comes). Same failures as convert().
    bool finish(const ConvertedSink& sink);
    // Unprepares the header (with the lengths kept in its user values),
    // closes the stream and frees the buffers. Safe to call twice.
    void close();

private:
    bool fail(const char* step, host::audio::MMRESULT error);
    bool convertSteps(DWORD length, DWORD* produced);

    host::MessageBoxPort& m_messages;
    std::string m_caption;
    host::audio::HACMSTREAM m_stream = nullptr;
    host::audio::ACMSTREAMHEADER m_header;
    bool m_prepared = false;
    std::vector<BYTE> m_source;
    std::vector<BYTE> m_destination;
    DWORD m_sourceLength = 0;
    DWORD m_destinationLength = 0;
};

}  // namespace builder::audio
