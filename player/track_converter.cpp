/*
 * Turns a track file's audio data into PCM through an audio compression manager stream. Open fixes
 * the output format, sizes the source and destination buffers once and prepares the stream header
 * on them. Read hands out converted bytes from the destination buffer, and refills it through
 * fillDestination and convert, which read one source chunk from the TrackFile. When the data runs
 * out, Read drains the stream's remaining tail. Skip only moves the file's reader, so it belongs
 * between Open and the first Read. Close undoes Open and is safe to repeat.
 */
#include "player/track_converter.h"

#include <algorithm>
#include <cstring>

#include "player/strings.h"

namespace player {

using namespace host::audio;
using host::BYTE;
using host::DWORD;

namespace {
// This is only the size asked of the stream. The source buffer actually used is the source size
// that maps back to the matching destination size.
constexpr DWORD kSourceChunk = 16384;
}

bool CTrackConverter::Open(TrackFile& file, WaveFormat* format, host::MessageBoxPort* messages) {
    Close();
    m_file = &file;
    m_source = file.format();
    m_source.extra = file.format().extra;
    // Samples per block: ADPCM keeps it after the extra size; others work it out.
    if ((m_source.formatTag == WAVE_FORMAT_ADPCM || m_source.formatTag == WAVE_FORMAT_IMA_ADPCM) &&
        m_source.extra.size() >= 2) {
        // The first two extra bytes of an ADPCM format hold its samples per block.
        m_samplesPerBlock = loadLe16(m_source.extra.data());
    } else if (m_source.bitsPerSample != 0 && m_source.channels != 0 &&
               m_source.channels * m_source.bitsPerSample / 8 != 0) {
        // For example, 16-bit stereo PCM has blockAlign 4, which gives 4 / (2 * 16 / 8) = 1 sample
        // per block.
        m_samplesPerBlock = m_source.blockAlign / (m_source.channels * m_source.bitsPerSample / 8);
    } else {
        // A format with no bits per sample, such as GSM 6.10, gets 0 here; Skip then works from
        // the byte rate instead.
        m_samplesPerBlock = 0;
    }
    m_output = cdAudioFormat();
    if (acmStreamOpen(&m_stream, m_source, m_output, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) {
        m_stream = nullptr;
        WaveFormat suggested;
        suggested.formatTag = WAVE_FORMAT_PCM;
        suggested.bitsPerSample = 16;
        if (acmFormatSuggest(m_source, &suggested, ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_WBITSPERSAMPLE) ==
            MMSYSERR_NOERROR) {
            m_output = suggested;
            if (acmStreamOpen(&m_stream, m_source, m_output, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
                m_stream = nullptr;
        }
    }
    if (!m_stream) {
        if (messages)
            messages->show(kStrings.format(IDS_CANNOT_CONVERT, {kPlayerTitle}), kPlayerTitle, host::MB_OK);
        m_file = nullptr;
        return false;
    }
    // dst is the output size for a 16384-byte source, and src is the source size that fits into
    // that output. Using src as the chunk keeps every chunk's output inside m_dst. A src of 0 is
    // rejected because it could never be filled.
    DWORD dst = 0, src = 0;
    if (acmStreamSize(m_stream, kSourceChunk, &dst, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR ||
        acmStreamSize(m_stream, dst, &src, ACM_STREAMSIZEF_DESTINATION) != MMSYSERR_NOERROR || src == 0) {
        Close();
        return false;
    }
    m_src.assign(src, 0);
    m_dst.assign(dst, 0);
    m_header = ACMSTREAMHEADER{};
    m_header.pbSrc = m_src.data();
    m_header.cbSrcLength = src;
    m_header.pbDst = m_dst.data();
    m_header.cbDstLength = dst;
    // The header stays prepared on these two buffers until Close.
    if (acmStreamPrepareHeader(m_stream, &m_header, 0) != MMSYSERR_NOERROR) {
        Close();
        return false;
    }
    m_prepared = true;
    m_produced = 0;
    m_readIndex = 0;
    // A full last read tells the first Read to fetch data rather than start draining.
    m_lastRead = src;
    m_drained = false;
    *format = m_output;
    return true;
}

bool CTrackConverter::fillDestination() {
    const long got = m_file->read(m_src.data(), static_cast<DWORD>(m_src.size()));
    if (got < 0) return false;
    m_lastRead = static_cast<DWORD>(got);
    // A read shorter than the buffer marks the end of the data for Read.
    return convert(m_lastRead);
}

bool CTrackConverter::convert(DWORD length) {
    m_header.cbSrcLength = length;
    m_header.cbDstLength = static_cast<DWORD>(m_dst.size());
    // Whole blocks first; at the end of the data the stream's tail and a last
    // partial block.
    for (DWORD flags : {ACM_STREAMCONVERTF_BLOCKALIGN, ACM_STREAMCONVERTF_END | ACM_STREAMCONVERTF_BLOCKALIGN,
                        ACM_STREAMCONVERTF_END}) {
        // Flags are tried in order until one yields output. Whole blocks come first; if none
        // yields output, the end flag is added to flush a last partial block or the stream's tail.
        if (acmStreamConvert(m_stream, &m_header, flags) != MMSYSERR_NOERROR) return false;
        if (m_header.cbDstLengthUsed != 0) break;
    }
    m_produced = m_header.cbDstLengthUsed;
    m_readIndex = 0;
    return true;
}

long CTrackConverter::Read(BYTE* out, DWORD length) {
    if (!m_prepared) return -1;
    DWORD delivered = 0;
    while (delivered < length) {
        if (m_readIndex < m_produced) {
            const DWORD n = std::min(length - delivered, m_produced - m_readIndex);
            std::memcpy(out + delivered, m_dst.data() + m_readIndex, n);
            m_readIndex += n;
            delivered += n;
            continue;
        }
        if (m_lastRead < m_src.size()) {
            // The data has ended; the stream still holds its tail (a
            // resampler's delay), which the end flag empties.
            if (m_drained) break;
            if (!convert(0)) return -1;
            // Draining ends at the first empty flush; the next pass then returns a short count.
            m_drained = m_produced == 0;
            continue;
        }
        if (!fillDestination()) return -1;
    }
    return static_cast<long>(delivered);
}

bool CTrackConverter::Skip(DWORD frames) {
    if (!m_file) return false;
    std::uint64_t offset;
    if (m_samplesPerBlock != 0) {
        // A frame is 1/75 s. For example, 150 frames at 8000 Hz is 16000 samples; with 505 samples
        // per 256-byte block that gives 31 whole blocks, or 7936 bytes.
        const std::uint64_t samples = std::uint64_t{frames} * m_source.samplesPerSec / 75;
        offset = samples / m_samplesPerBlock * m_source.blockAlign;
    } else {
        offset = std::uint64_t{m_source.avgBytesPerSec} * frames / 75;
        // Formats with no bits per sample (GSM 6.10, MPEG Layer-3) are read
        // in whole blocks: a start inside a block would decode noise.
        if (m_source.blockAlign > 1) offset -= offset % m_source.blockAlign;
    }
    return m_file->skipFromDataStart(static_cast<DWORD>(std::min<std::uint64_t>(offset, 0xFFFFFFFFu)));
}

void CTrackConverter::Close() {
    if (m_prepared) {
        // convert shrinks these lengths, so the header is unprepared with the sizes it was
        // prepared with.
        m_header.cbSrcLength = static_cast<DWORD>(m_src.size());
        m_header.cbDstLength = static_cast<DWORD>(m_dst.size());
        acmStreamUnprepareHeader(m_stream, &m_header, 0);
        m_prepared = false;
    }
    if (m_stream) acmStreamClose(m_stream);
    m_stream = nullptr;
    m_src.clear();
    // Releasing the capacity means a closed converter keeps no buffers.
    m_src.shrink_to_fit();
    m_dst.clear();
    m_dst.shrink_to_fit();
    m_file = nullptr;
}

}  // namespace player
