/*
 * Decodes a WAV file's data chunk to CD audio through an audio compression manager stream. open
 * reads the file's layout, opens the file and a conversion stream, and prepares one stream header
 * over source and destination buffers that last for the object's life. read hands out bytes from
 * m_pending and calls convertMore whenever they run out. convertMore reads the next source chunk
 * at m_position, converts it and refills m_pending, until m_drained marks the end.
 */
#include "container/export/wav_audio_source.h"

#include <algorithm>
#include <cstring>

#include "host/audio/convert_buffer.h"

namespace container::exporting {

namespace ha = host::audio;

namespace {
constexpr std::uint32_t kMinChunk = 65536;

std::string acmError(const char* step, ha::MMRESULT rc) {
    return std::string("the audio cannot be decoded (") + step + " returned " + std::to_string(rc) + ")";
}
}  // namespace

Result<std::unique_ptr<WavAudioSource>> WavAudioSource::open(const std::filesystem::path& path) {
    std::error_code ec;
    // Checked first, so a missing file gets a short message rather than the layout reader's.
    if (!std::filesystem::exists(path, ec)) return Result<std::unique_ptr<WavAudioSource>>::failure("the file is missing");
    std::string error;
    auto layout = ha::readWaveFileLayout(path, &error);
    if (!layout) {
        // readWaveFileLayout names the file; the caller does that itself.
        const std::string prefix = path.string() + ": ";
        if (error.rfind(prefix, 0) == 0) error.erase(0, prefix.size());
        return Result<std::unique_ptr<WavAudioSource>>::failure(error);
    }
    std::unique_ptr<WavAudioSource> s(new WavAudioSource);
    if (!s->m_file.openRead(path)) return Result<std::unique_ptr<WavAudioSource>>::failure("cannot open: " + File::errorText());
    s->m_position = layout->dataOffset;
    // m_position and m_end bound the data chunk, and convertMore never reads past m_end.
    s->m_end = layout->dataOffset + layout->dataLength;
    ha::MMRESULT rc = ha::acmStreamOpen(&s->m_stream, layout->format, ha::cdAudioFormat(), ha::ACM_STREAMOPENF_NONREALTIME);
    if (rc) {
        // Cleared so the destructor does not close a stream that failed to open.
        s->m_stream = nullptr;
        return Result<std::unique_ptr<WavAudioSource>>::failure(
            rc == ha::ACMERR_NOTPOSSIBLE ? "its audio format (tag " + std::to_string(layout->format.formatTag) +
                                               ") cannot be converted to CD audio"
                                         : acmError("acmStreamOpen", rc));
    }
    // Room for at least two source blocks, so every pass takes something.
    const host::DWORD chunk = std::max<host::DWORD>(kMinChunk, 2u * layout->format.blockAlign);
    host::DWORD dstLength = 0;
    // ACM_STREAMSIZEF_SOURCE asks how many destination bytes a full source chunk can produce. That
    // sizes m_dst so that one conversion pass fits.
    if ((rc = ha::acmStreamSize(s->m_stream, chunk, &dstLength, ha::ACM_STREAMSIZEF_SOURCE)))
        return Result<std::unique_ptr<WavAudioSource>>::failure(acmError("acmStreamSize", rc));
    s->m_src.resize(chunk);
    s->m_dst.resize(dstLength);
    s->m_header.pbSrc = s->m_src.data();
    s->m_header.cbSrcLength = chunk;
    s->m_header.pbDst = s->m_dst.data();
    s->m_header.cbDstLength = dstLength;
    // Prepared once; later passes change only cbSrcLength and read back the used lengths.
    if ((rc = ha::acmStreamPrepareHeader(s->m_stream, &s->m_header, 0)))
        return Result<std::unique_ptr<WavAudioSource>>::failure(acmError("acmStreamPrepareHeader", rc));
    s->m_prepared = true;
    return s;
}

WavAudioSource::~WavAudioSource() {
    if (m_prepared) {
        // The lengths are set back to the prepared sizes before unpreparing, because convertMore
        // changes cbSrcLength on every pass.
        m_header.cbSrcLength = static_cast<host::DWORD>(m_src.size());
        m_header.cbDstLength = static_cast<host::DWORD>(m_dst.size());
        ha::acmStreamUnprepareHeader(m_stream, &m_header, 0);
    }
    if (m_stream) ha::acmStreamClose(m_stream);
}

// One pass of the stream: the next source chunk (with the end flag once the
// data chunk is used up, until the stream gives nothing more).
Status WavAudioSource::convertMore() {
    // n is a full chunk or whatever remains, whichever is smaller. Near the end it can be 0, and
    // the stream is still called with the end flag so it can flush its tail.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_src.size(), m_end - m_position));
    if (n && !m_file.readAt(m_position, m_src.data(), n))
        return Status::failure("cannot read the audio data: " + File::errorText());
    m_sourceEnded = m_position + n == m_end;
    m_header.cbSrcLength = static_cast<host::DWORD>(n);
    if (ha::MMRESULT rc = ha::acmStreamConvert(m_stream, &m_header, m_sourceEnded ? ha::ACM_STREAMCONVERTF_END : 0))
        return Status::failure(acmError("acmStreamConvert", rc));
    // The position advances by what the codec used, not by n, so unused source bytes are read
    // again in the next pass.
    m_position += m_header.cbSrcLengthUsed;
    m_pending.assign(m_dst.begin(), m_dst.begin() + m_header.cbDstLengthUsed);
    m_pendingAt = 0;
    // Done when the ended stream gives nothing more, or leaves a tail the codec cannot take.
    if (m_sourceEnded && (m_header.cbDstLengthUsed == 0 || m_header.cbSrcLengthUsed < n)) m_drained = true;
    return {};
}

Result<std::size_t> WavAudioSource::read(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // convertMore is called only once m_pending is used up, because it replaces m_pending. A
        // pass that yields no bytes loops again until m_drained is set.
        if (m_pendingAt == m_pending.size()) {
            // Stopping short only after draining is what lets callers take a short count as the
            // end of the audio.
            if (m_drained) break;
            if (Status s = convertMore(); !s) return s;
            continue;
        }
        const std::size_t n = std::min(size - done, m_pending.size() - m_pendingAt);
        std::memcpy(out + done, m_pending.data() + m_pendingAt, n);
        m_pendingAt += n;
        done += n;
    }
    return done;
}

}  // namespace container::exporting
