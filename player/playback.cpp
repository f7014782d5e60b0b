/*
 * Plays one requested audio track per Run call. The track's WAV data goes through the converter
 * into a looping sound buffer holding about 1.2 seconds. Every 50 ms the part just played is
 * refilled, and the position in frames is reported to the driver. The kill, stop, pause and resume
 * events steer that loop. When the data runs out, silence fills the buffer until the last real
 * audio has played, and a final report with position 0 ends the playback. busy stays true for the
 * whole of Run.
 */
#include "player/playback.h"

#include <algorithm>
#include <cstring>

#include "host/drives/dos_path.h"
#include "host/registry/system.h"
#include "player/driver_link.h"

namespace player {

using host::BYTE;
using host::DWORD;
using namespace host::sound;

namespace {
constexpr DWORD kTickMs = 50;
constexpr DWORD kBufferCaps =
    DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
}  // namespace

CPlayback::~CPlayback() { CloseTrack(); }

namespace {
// The reason a track cannot be played, as the drive's play error keeps it.
DWORD playErrorFor(int openResult) {
    switch (openResult) {
    case kTrackNotWave: return static_cast<DWORD>(host::ERROR_BAD_FORMAT);
    case kNoDataOrConversion: return static_cast<DWORD>(host::ERROR_NOT_SUPPORTED);
    default: return static_cast<DWORD>(host::ERROR_NOT_READY);  // no sound device or buffer
    }
}
}  // namespace

void CPlayback::Run(const common::AudioRequest& request) {
    m_links.busy->store(true);
    m_tag = request.tag;
    host::HANDLE driver = openDriver(m_links.kind, m_links.kind == host::VER_PLATFORM_WIN32_WINDOWS);
    if (driver != host::INVALID_HANDLE_VALUE) {
        const host::HANDLE event = host::CreateEvent(nullptr, 0, 1, nullptr);
        std::unique_ptr<SoundDevice> device = m_links.openSound ? m_links.openSound() : nullptr;
        // Without a sound device, the result is kNoSoundBuffer, which reaches the drive as
        // ERROR_NOT_READY.
        const int opened = device ? OpenTrack(request.trackPath, request.startFrame, *device) : kNoSoundBuffer;
        if (opened == kTrackOpened) {
            m_buffer->SetCurrentPosition(0);
            m_buffer->Play(DSBPLAY_LOOPING);
            m_playing = true;
            waitLoop(driver, event);
        } else {
            // The drive would otherwise wait for this playback for ever: tell it why there is none.
            sendReport(driver, event, {m_tag, 0, playErrorFor(opened)});
        }
        CloseTrack();
        device.reset();
        host::CloseHandle(event);
        // sendReport may have replaced the handle with INVALID_HANDLE_VALUE after a failed reopen,
        // hence the check.
        if (driver != host::INVALID_HANDLE_VALUE) host::CloseHandle(driver);
    }
    m_links.busy->store(false);
}

bool CPlayback::sendReport(host::HANDLE& driver, host::HANDLE event, const common::PositionReport& report) {
    if (sendPositionReport(m_links.kind, driver, event, report)) return true;
    // The handle may have been dropped while it idled (a long pause): one new
    // handle, one more try. A drive that refuses the report again no longer
    // wants this playback (stopped, ejected), or its service has gone.
    host::CloseHandle(driver);
    // The 95 kind reopens overlapped, as in Run, because the same event is used for the retry.
    driver = openDriver(m_links.kind, m_links.kind == host::VER_PLATFORM_WIN32_WINDOWS);
    return driver != host::INVALID_HANDLE_VALUE && sendPositionReport(m_links.kind, driver, event, report);
}

void CPlayback::waitLoop(host::HANDLE& driver, host::HANDLE event) {
    const host::HANDLE events[] = {m_links.kill, m_links.stop, m_links.pause, m_links.resume};
    for (;;) {
        // Waits for any one event; when several are set, the lowest index wins, so kill and stop
        // take precedence over pause and resume.
        const DWORD r = host::WaitForMultipleObjects(4, events, 0, kTickMs);
        if (r == host::WAIT_OBJECT_0 || r == host::WAIT_OBJECT_0 + 1) {  // kill, stop: no report
            m_buffer->Stop();
            return;
        }
        if (r == host::WAIT_OBJECT_0 + 2) {
            m_buffer->Stop();
            m_playing = false;
        } else if (r == host::WAIT_OBJECT_0 + 3) {
            m_buffer->Play(DSBPLAY_LOOPING);
            m_playing = true;
        } else if (r == host::WAIT_TIMEOUT) {
            // While paused, nothing is refilled or reported.
            if (!m_playing) continue;
            TimeFunc();
            const DWORD position = Position();
            // A zero position before any frame has played is not sent; the final report is always
            // sent, because m_end makes Position() return 0.
            if ((m_end || position != 0) && !sendReport(driver, event, {m_tag, position})) {
                m_buffer->Stop();
                return;
            }
            if (m_end) return;
        } else {
            return;  // the events are gone: nothing can reach this playback any more
        }
    }
}

int CPlayback::OpenTrack(const std::string& dosPath, DWORD startFrame, SoundDevice& device) {
    CloseTrack();
    auto hostPath = host::DosPath::toHost(dosPath);
    if (!hostPath) return kTrackNotWave;
    m_file = TrackFile::open(*hostPath);
    if (!m_file) return kTrackNotWave;
    if (!m_file->findData() || !m_converter.Open(*m_file, &m_format, m_links.messages)) {
        m_file.reset();
        return kNoDataOrConversion;
    }
    const DWORD align = std::max<DWORD>(m_format.blockAlign, 1);
    // For 44100 Hz 16-bit stereo (176400 bytes a second, blockAlign 4), this gives 211680, which
    // is already a multiple of 4.
    m_bufferSize = m_format.avgBytesPerSec * 120 / 100;
    m_bufferSize -= m_bufferSize % align;
    HRESULT error = DS_OK;
    m_buffer = device.CreateSoundBuffer(m_format, m_bufferSize, kBufferCaps, &error);
    if (!m_buffer) {
        m_converter.Close();
        m_file.reset();
        return kNoSoundBuffer;
    }
    m_draining = false;
    m_remaining = 0;
    // 75 frames a second: with 176400 bytes a second, startFrame 150 gives 2352 × 150 = 352800
    // bytes, two seconds in.
    m_startBytes = std::uint64_t{m_format.avgBytesPerSec / 75} * startFrame;
    m_converter.Skip(startFrame);
    Prefill();
    m_end = false;
    return kTrackOpened;
}

void CPlayback::silence(BYTE* area, DWORD bytes) const {
    // 8-bit samples are unsigned, so their silence is 0x80; wider samples use 0.
    std::memset(area, m_format.bitsPerSample == 8 ? 0x80 : 0, bytes);
}

DWORD CPlayback::fillFromConverter(BYTE* area, DWORD bytes, bool* ranOut) {
    // A read or conversion failure in mid-track ends the track as if its data had run out.
    const long got = m_converter.Read(area, bytes);
    // A negative read counts as no bytes, so the whole area becomes silence.
    const DWORD real = got < 0 ? 0 : static_cast<DWORD>(got);
    if (real < bytes) {
        silence(area + real, bytes - real);
        *ranOut = true;
    }
    return real;
}

void CPlayback::Prefill() {
    void *a1 = nullptr, *a2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (m_buffer->Lock(0, m_bufferSize, &a1, &n1, &a2, &n2) != DS_OK) return;
    bool ranOut = false;
    // Locking the whole buffer from 0 gives one area, so only the first area is filled.
    const DWORD real = fillFromConverter(static_cast<BYTE*>(a1), n1, &ranOut);
    if (ranOut) {
        m_remaining = real;
        m_draining = true;
    }
    m_buffer->Unlock(a1, n1, a2, n2);
    m_writePos = 0;
    m_bytesPlayed = m_startBytes;
}

void CPlayback::TimeFunc() {
    DWORD status = 0;
    bool restored = false;
    if (m_buffer->GetStatus(&status) == DS_OK && (status & DSBSTATUS_BUFFERLOST)) {
        if (m_buffer->Restore() != DS_OK) return;
        m_writePos = 0;
        restored = true;
    }
    DWORD play = 0;
    if (m_buffer->GetCurrentPosition(&play, nullptr) != DS_OK) return;
    // The play cursor has not moved since the last refill, so there is nothing to do.
    if (play == m_writePos && !restored) return;
    if (m_draining && m_remaining == 0) {
        m_end = true;
        return;
    }
    // Bytes played since the last tick, with wraparound: write 200000, play 10000 and size 211680
    // give 21680.
    const DWORD played = (play + m_bufferSize - m_writePos) % m_bufferSize;
    // After a restore the old contents are gone: a third of the buffer, rounded down to whole
    // blocks, is refilled; 211680 gives 70560.
    const DWORD amount = restored ? m_bufferSize * 2 / 6 / std::max<DWORD>(m_format.blockAlign, 1) *
                                        std::max<DWORD>(m_format.blockAlign, 1)
                                  : played;
    m_bytesPlayed += played;
    void *a1 = nullptr, *a2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (amount == 0 || m_buffer->Lock(m_writePos, amount, &a1, &n1, &a2, &n2) != DS_OK) return;
    if (m_draining) {
        m_remaining = m_remaining > played ? m_remaining - played : 0;
        silence(static_cast<BYTE*>(a1), n1);
        if (a2) silence(static_cast<BYTE*>(a2), n2);
        // The last real audio has been played: end now rather than one refill later.
        if (m_remaining == 0) m_end = true;
    } else {
        bool ranOut = false;
        DWORD real = fillFromConverter(static_cast<BYTE*>(a1), n1, &ranOut);
        if (a2) {
            if (ranOut) silence(static_cast<BYTE*>(a2), n2);
            else real += fillFromConverter(static_cast<BYTE*>(a2), n2, &ranOut);
        }
        if (ranOut) {
            m_draining = true;
            // The remaining real audio is what lies between the play cursor and the old write
            // position, plus what was just written.
            m_remaining = (m_writePos + m_bufferSize - play) % m_bufferSize + std::uint64_t{real};
        }
    }
    m_buffer->Unlock(a1, n1, a2, n2);
    m_writePos = (m_writePos + amount) % m_bufferSize;
    // A restored buffer stays stopped, so it is started again.
    if (restored) m_buffer->Play(DSBPLAY_LOOPING);
}

DWORD CPlayback::Position() const {
    if (m_end) return 0;
    const DWORD perFrame = m_format.avgBytesPerSec / 75;
    // Frames are bytes over 1/75 of a second; 352800 bytes at 2352 per frame give 150.
    return perFrame ? static_cast<DWORD>(m_bytesPlayed / perFrame) : 0;
}

void CPlayback::CloseTrack() {
    m_converter.Close();
    m_file.reset();
    m_buffer.reset();
}

}  // namespace player
