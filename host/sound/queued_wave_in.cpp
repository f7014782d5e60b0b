/*
 * Turns CD-format input into filled program buffers. A backend calls deliver while the device is
 * started. The bytes go through a compression manager stream unless the program asked for the CD
 * format itself. fillLocked then copies them into the front queued header, returning each full
 * header with MM_WIM_DATA posted to the owner. Bytes that find no queued header wait in m_pending
 * until addBuffer queues one. All queue and flag changes happen under one mutex, so deliver may
 * run on any thread.
 */
#include "host/sound/queued_wave_in.h"

#include <algorithm>
#include <cstring>

namespace host::sound {

namespace {
// Requires exact format equality; only then are bytes copied without conversion.
bool isCdFormat(const audio::WaveFormat& f) { return f == audio::cdAudioFormat(); }
}  // namespace

bool QueuedWaveIn::canRecord(const audio::WaveFormat& format) {
    if (isCdFormat(format)) return true;
    // A query-only open: no stream is created, only whether the conversion exists is checked.
    return audio::acmStreamOpen(nullptr, audio::cdAudioFormat(), format, audio::ACM_STREAMOPENF_QUERY) ==
           audio::MMSYSERR_NOERROR;
}

QueuedWaveIn::QueuedWaveIn(const audio::WaveFormat& format, SoundWindow* owner) : m_format(format), m_owner(owner) {
    // With the CD format, m_stream stays null, which deliver and the destructor take to mean no
    // conversion.
    if (!isCdFormat(format))
        audio::acmStreamOpen(&m_stream, audio::cdAudioFormat(), format, 0);
}

QueuedWaveIn::~QueuedWaveIn() {
    if (m_stream) audio::acmStreamClose(m_stream);
}

MMRESULT QueuedWaveIn::prepareHeader(WAVEHDR* header) {
    if (!header || !header->lpData || header->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT QueuedWaveIn::unprepareHeader(WAVEHDR* header) {
    if (!header) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(m_mutex);
    // A header still in the queue cannot be unprepared, because the device may still write into
    // it.
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    // Any MM_WIM_DATA still queued for this header is dropped, so the owner never handles a header
    // it has given up.
    if (m_owner) m_owner->forget(header);
    return MMSYSERR_NOERROR;
}

MMRESULT QueuedWaveIn::addBuffer(WAVEHDR* header) {
    if (!header) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(m_mutex);
    if (m_closed) return MMSYSERR_INVALHANDLE;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE) return MMSYSERR_INVALPARAM;
    // Done is cleared and the count reset, so the header starts empty.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->dwBytesRecorded = 0;
    m_queue.push_back(header);
    // What was heard while no buffer was queued goes into this one first.
    std::vector<BYTE> pending = std::move(m_pending);
    m_pending.clear();
    fillLocked(pending);
    return MMSYSERR_NOERROR;
}

MMRESULT QueuedWaveIn::start() {
    std::lock_guard lock(m_mutex);
    if (m_closed) return MMSYSERR_INVALHANDLE;
    // Starting twice is harmless: the device is started only on the first call.
    if (!m_started) {
        m_started = true;
        startDevice();
    }
    return MMSYSERR_NOERROR;
}

MMRESULT QueuedWaveIn::stop() {
    std::lock_guard lock(m_mutex);
    if (m_closed) return MMSYSERR_INVALHANDLE;
    if (m_started) stopDevice();
    m_started = false;
    // A partly filled front header is returned so its bytes reach the program; an empty one stays
    // queued.
    if (!m_queue.empty() && m_queue.front()->dwBytesRecorded > 0) returnFrontLocked();
    return MMSYSERR_NOERROR;
}

MMRESULT QueuedWaveIn::reset() {
    std::lock_guard lock(m_mutex);
    if (m_closed) return MMSYSERR_INVALHANDLE;
    if (m_started) stopDevice();
    m_started = false;
    m_pending.clear();
    while (!m_queue.empty()) returnFrontLocked();
    return MMSYSERR_NOERROR;
}

MMRESULT QueuedWaveIn::close() {
    std::lock_guard lock(m_mutex);
    // Close is refused while headers are queued; reset returns them first.
    if (!m_queue.empty()) return WAVERR_STILLPLAYING;
    if (m_started) stopDevice();
    m_started = false;
    m_closed = true;
    return MMSYSERR_NOERROR;
}

bool QueuedWaveIn::started() const {
    std::lock_guard lock(m_mutex);
    return m_started;
}

void QueuedWaveIn::deliver(std::span<const BYTE> cdAudio) {
    std::lock_guard lock(m_mutex);
    if (!m_started || cdAudio.empty()) return;
    if (!m_stream) {
        fillLocked(cdAudio);
        return;
    }
    // Whole source blocks through the stream; the stream keeps partial
    // destination blocks until the next call.
    std::vector<BYTE> source(cdAudio.begin(), cdAudio.end());
    DWORD room = 0;
    if (audio::acmStreamSize(m_stream, static_cast<DWORD>(source.size()), &room, audio::ACM_STREAMSIZEF_SOURCE) !=
        audio::MMSYSERR_NOERROR)
        return;
    // Sized to the room the stream reports for this source, at least one destination block, plus
    // 4096 bytes of slack.
    std::vector<BYTE> converted(std::max<DWORD>(room, m_format.blockAlign) + 4096);
    audio::ACMSTREAMHEADER h;
    h.pbSrc = source.data();
    h.cbSrcLength = static_cast<DWORD>(source.size());
    h.pbDst = converted.data();
    h.cbDstLength = static_cast<DWORD>(converted.size());
    if (audio::acmStreamPrepareHeader(m_stream, &h, 0) != audio::MMSYSERR_NOERROR) return;
    // With BLOCKALIGN only whole blocks are converted; cbDstLengthUsed is the amount actually
    // produced.
    if (audio::acmStreamConvert(m_stream, &h, audio::ACM_STREAMCONVERTF_BLOCKALIGN) == audio::MMSYSERR_NOERROR)
        fillLocked({converted.data(), h.cbDstLengthUsed});
    audio::acmStreamUnprepareHeader(m_stream, &h, 0);
}

void QueuedWaveIn::fillLocked(std::span<const BYTE> bytes) {
    while (!bytes.empty()) {
        if (m_queue.empty()) {
            // No buffer queued: the card keeps what it heard for the next one.
            m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
            return;
        }
        WAVEHDR* h = m_queue.front();
        // Example: a 1000-byte buffer already holding 900 takes 100 of 300 incoming bytes and is
        // returned. The other 200 go to the next header or to m_pending.
        const std::size_t n = std::min<std::size_t>(bytes.size(), h->dwBufferLength - h->dwBytesRecorded);
        std::memcpy(h->lpData + h->dwBytesRecorded, bytes.data(), n);
        h->dwBytesRecorded += static_cast<DWORD>(n);
        bytes = bytes.subspan(n);
        if (h->dwBytesRecorded == h->dwBufferLength) returnFrontLocked();
    }
}

void QueuedWaveIn::returnFrontLocked() {
    WAVEHDR* h = m_queue.front();
    m_queue.pop_front();
    // Clearing in-queue and setting done is what lets unprepareHeader succeed afterwards.
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    // Posted, not sent: the owner handles it on its own thread at its next dispatch.
    if (m_owner) m_owner->post({MM_WIM_DATA, 0, 0, h, 0});
}

}  // namespace host::sound
