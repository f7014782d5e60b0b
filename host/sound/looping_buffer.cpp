/*
 * Implements the ring buffer's DirectSound-style calls on top of the backend hooks. While playing,
 * the cursor is never stored. It is m_start plus the bytes the backend reports consumed, taken
 * modulo the ring. Every call that reads it goes through playedLocked, which also ends a one-shot
 * run once it reaches the ring's end. Calls that stop, jump or expose memory for writing first
 * pass the played count to catchUpLocked, so a recorder sees the bytes before they change.
 */
#include "host/sound/looping_buffer.h"

#include <algorithm>
#include <cstring>

namespace host::sound {

bool isPlayableFormat(const audio::WaveFormat& f) {
    if (f.formatTag != audio::WAVE_FORMAT_PCM) return false;
    if (f.channels < 1 || f.channels > 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    if (f.samplesPerSec < 1000 || f.samplesPerSec > 192000) return false;
    // For example, 44100 Hz stereo 16-bit needs a block align of 4 and 176400 bytes per second.
    return f.blockAlign == f.channels * f.bitsPerSample / 8 && f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

LoopingBuffer::LoopingBuffer(const audio::WaveFormat& format, DWORD bytes)
    : m_data(bytes, static_cast<BYTE>(format.bitsPerSample == 8 ? 0x80 : 0)), m_format(format) {}

DWORD LoopingBuffer::alignDown(std::uint64_t bytes) const {
    // A zero block align is treated as 1, so the modulo never divides by zero.
    const std::uint64_t align = std::max<WORD>(m_format.blockAlign, 1);
    return static_cast<DWORD>(bytes - bytes % align);
}

std::uint64_t LoopingBuffer::playedLocked() {
    if (!m_playing) return 0;
    std::uint64_t played = consumedLocked();
    // Example: ring 1000, m_start 600, 450 bytes consumed. Since 450 ≥ 400, 400 bytes are caught
    // up and the run ends with the cursor at 0.
    if (!m_looping && played >= m_data.size() - m_start) {
        // A one-shot run ends at the ring's end: the cursor rests there (0).
        catchUpLocked(m_data.size() - m_start);
        stopDevice();
        m_playing = false;
        m_start = 0;
        return 0;
    }
    return played;
}

DWORD LoopingBuffer::cursorLocked() {
    const std::uint64_t played = playedLocked();
    // Looping runs wrap: m_start 600 with 1500 bytes played gives a cursor at 100.
    return static_cast<DWORD>((m_start + played) % m_data.size());
}

HRESULT LoopingBuffer::SetCurrentPosition(DWORD offset) {
    std::lock_guard lock(m_mutex);
    if (m_lost) return DSERR_BUFFERLOST;
    // The offset must lie within the ring and on a block boundary.
    if (offset >= m_data.size() || offset != alignDown(offset)) return DSERR_INVALIDPARAM;
    if (m_playing) {
        // Restarting the device makes consumption count from zero at the new offset. The old run
        // is caught up first, so nothing played before the jump is lost.
        catchUpLocked(playedLocked());
        stopDevice();
        m_start = offset;
        startDevice();
    } else {
        m_start = offset;
    }
    return DS_OK;
}

HRESULT LoopingBuffer::Play(DWORD flags) {
    std::lock_guard lock(m_mutex);
    if (m_lost) return DSERR_BUFFERLOST;
    // The looping flag is updated even when the buffer is already playing, so a second Play
    // switches mode without restarting the run.
    m_looping = (flags & DSBPLAY_LOOPING) != 0;
    if (m_playing) return DS_OK;
    m_playing = true;
    startDevice();
    return DS_OK;
}

HRESULT LoopingBuffer::Stop() {
    std::lock_guard lock(m_mutex);
    if (!m_playing) return DS_OK;
    const std::uint64_t played = playedLocked();
    if (!m_playing) return DS_OK;  // a one-shot run ended just now
    catchUpLocked(played);
    stopDevice();
    m_playing = false;
    // Folds the played bytes into m_start, so the next Play resumes where this run stopped.
    m_start = static_cast<DWORD>((m_start + played) % m_data.size());
    return DS_OK;
}

HRESULT LoopingBuffer::GetStatus(DWORD* status) {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_mutex);
    playedLocked();  // notices the end of a one-shot run
    *status = (m_playing ? DSBSTATUS_PLAYING : 0) | (m_playing && m_looping ? DSBSTATUS_LOOPING : 0) |
              (m_lost ? DSBSTATUS_BUFFERLOST : 0);
    return DS_OK;
}

HRESULT LoopingBuffer::Restore() {
    std::lock_guard lock(m_mutex);
    if (!m_lost) return DS_OK;
    m_lost = false;
    m_start = 0;
    std::fill(m_data.begin(), m_data.end(), static_cast<BYTE>(m_format.bitsPerSample == 8 ? 0x80 : 0));
    return DS_OK;
}

HRESULT LoopingBuffer::GetCurrentPosition(DWORD* play, DWORD* write) {
    std::lock_guard lock(m_mutex);
    if (m_lost) return DSERR_BUFFERLOST;
    const DWORD cursor = cursorLocked();
    if (play) *play = cursor;
    // The write cursor leads only while playing; when stopped, both cursors coincide.
    if (write) *write = static_cast<DWORD>((cursor + (m_playing ? writeLeadLocked() : 0)) % m_data.size());
    return DS_OK;
}

HRESULT LoopingBuffer::Lock(DWORD offset, DWORD bytes, void** area1, DWORD* bytes1, void** area2, DWORD* bytes2) {
    if (!area1 || !bytes1) return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_mutex);
    if (m_lost) return DSERR_BUFFERLOST;
    if (m_locked || offset >= m_data.size() || bytes == 0 || bytes > m_data.size()) return DSERR_INVALIDPARAM;
    // Catching up before handing out memory lets a recorder take the played bytes before the
    // program overwrites them.
    if (m_playing) catchUpLocked(playedLocked());
    // A range past the ring's end splits: offset 900 with 300 bytes in a 1000-byte ring gives 100
    // bytes at 900 and 200 at 0.
    const DWORD first = std::min<DWORD>(bytes, static_cast<DWORD>(m_data.size()) - offset);
    *area1 = m_data.data() + offset;
    *bytes1 = first;
    m_lockArea1 = *area1;
    m_lockArea2 = nullptr;
    if (area2 && bytes2) {
        *bytes2 = bytes - first;
        *area2 = *bytes2 ? m_data.data() : nullptr;
        m_lockArea2 = *area2;
    } else if (bytes > first) {
        return DSERR_INVALIDPARAM;  // wraps, but the caller took only one area
    }
    m_locked = true;
    return DS_OK;
}

HRESULT LoopingBuffer::Unlock(void* area1, DWORD, void* area2, DWORD) {
    std::lock_guard lock(m_mutex);
    // Only the areas the last Lock returned are accepted; the byte counts are not checked.
    if (!m_locked || area1 != m_lockArea1 || (area2 && area2 != m_lockArea2)) return DSERR_INVALIDPARAM;
    m_locked = false;
    return DS_OK;
}

void LoopingBuffer::markLost() {
    std::lock_guard lock(m_mutex);
    if (m_playing) {
        catchUpLocked(playedLocked());
        stopDevice();
    }
    m_playing = false;
    m_lost = true;
    // An open lock is dropped along with the memory, so Restore needs no Unlock.
    m_locked = false;
}

}  // namespace host::sound
