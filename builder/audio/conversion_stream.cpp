/*
 * Runs one ACM stream from CD audio to a target format through a single prepared header that
 * points into two vectors this object owns. open must succeed before convert or finish. open, the
 * destructor and close all tear down through close. The header's full buffer lengths are kept in
 * its user fields, because each conversion rewrites cbSrcLength; close puts them back before it
 * unprepares.
 */
#include "builder/audio/conversion_stream.h"

#include "builder/audio/audio_strings.h"

namespace builder::audio {

using namespace host::audio;

AudioConversionStream::AudioConversionStream(host::MessageBoxPort& messages, std::string caption)
    : m_messages(messages), m_caption(std::move(caption)) {}

AudioConversionStream::~AudioConversionStream() { close(); }

bool AudioConversionStream::fail(const char* step, MMRESULT error) {
    m_messages.show(kAudioStrings.format(148, {step, static_cast<int>(error)}), m_caption,
                    host::MB_OK | host::MB_ICONSTOP);
    return false;
}

bool AudioConversionStream::open(const WaveFormat& target) {
    // Closing first lets the stream be opened again for a new target.
    close();
    MMRESULT rc = acmStreamOpen(&m_stream, cdAudioFormat(), target, ACM_STREAMOPENF_NONREALTIME);
    if (rc) {
        // The handle is nulled so that close and isOpen do not see a stream that failed to open.
        m_stream = nullptr;
        return fail("acmStreamOpen", rc);
    }
    if ((rc = acmStreamSize(m_stream, kChunkSourceBytes, &m_destinationLength,
                            ACM_STREAMSIZEF_SOURCE))) {
        close();
        return fail("acmStreamSize", rc);
    }
    // Asking for the source size back from the destination size can give a source length other
    // than 32768, so callers must use sourceLength().
    if ((rc = acmStreamSize(m_stream, m_destinationLength, &m_sourceLength,
                            ACM_STREAMSIZEF_DESTINATION))) {
        close();
        return fail("acmStreamsize - 2", rc);
    }
    m_source.assign(m_sourceLength, 0);
    m_destination.assign(m_destinationLength, 0);
    m_header = ACMSTREAMHEADER{};
    m_header.pbSrc = m_source.data();
    m_header.cbSrcLength = m_sourceLength;
    // The user fields keep the prepared lengths for close to restore.
    m_header.dwSrcUser = m_sourceLength;
    m_header.pbDst = m_destination.data();
    m_header.cbDstLength = m_destinationLength;
    m_header.dwDstUser = m_destinationLength;
    if ((rc = acmStreamPrepareHeader(m_stream, &m_header, 0))) {
        close();
        return fail("acmStreamPrepareheader", rc);
    }
    m_prepared = true;
    return true;
}

bool AudioConversionStream::convertSteps(DWORD length, DWORD* produced) {
    static constexpr struct {
        DWORD flags;
        const char* name;
    } kSteps[] = {
        {ACM_STREAMCONVERTF_BLOCKALIGN, "acmStreamConvert"},
        {ACM_STREAMCONVERTF_END | ACM_STREAMCONVERTF_BLOCKALIGN, "acmStreamConvert - 2"},
        {ACM_STREAMCONVERTF_END, "acmStreamConvert - 3"},
    };
    for (const auto& step : kSteps) {
        // Every step sends the same length again, so a retry with other flags converts the same
        // bytes.
        m_header.cbSrcLength = length;
        m_header.cbDstLengthUsed = 0;
        if (MMRESULT rc = acmStreamConvert(m_stream, &m_header, step.flags)) return fail(step.name, rc);
        *produced = m_header.cbDstLengthUsed;
        // The first step that produces output ends the sequence. When no step produces any,
        // produced stays 0 and the result is still true.
        if (*produced > 0) break;
    }
    return true;
}

bool AudioConversionStream::convert(DWORD length, const ConvertedSink& sink) {
    // An unprepared stream, or a length beyond the buffer, is reported as message 148 with
    // MMSYSERR_INVALPARAM.
    if (!m_prepared || length > m_sourceLength) return fail("acmStreamConvert", MMSYSERR_INVALPARAM);
    DWORD produced = 0;
    if (!convertSteps(length, &produced)) return false;
    // The sink is not called when nothing was produced.
    return produced == 0 || sink({m_destination.data(), produced});
}

bool AudioConversionStream::finish(const ConvertedSink& sink) {
    if (!m_prepared) return fail("acmStreamConvert - 3", MMSYSERR_INVALPARAM);
    for (;;) {
        DWORD produced = 0;
        if (!convertSteps(0, &produced)) return false;
        // The drain ends on the first full pass of the three steps that yields no bytes.
        if (produced == 0) return true;
        if (!sink({m_destination.data(), produced})) return false;
    }
}

void AudioConversionStream::close() {
    if (m_prepared) {
        // The lengths restored here are the ones the header was prepared with, since conversions
        // overwrite cbSrcLength.
        m_header.cbSrcLength = static_cast<DWORD>(m_header.dwSrcUser);
        m_header.cbDstLength = static_cast<DWORD>(m_header.dwDstUser);
        acmStreamUnprepareHeader(m_stream, &m_header, 0);
        m_prepared = false;
    }
    // The stream is closed after the header is unprepared. A second call finds nothing left to
    // release.
    if (m_stream) acmStreamClose(m_stream);
    m_stream = nullptr;
    m_source.clear();
    m_destination.clear();
    m_sourceLength = m_destinationLength = 0;
}

}  // namespace builder::audio
