#pragma once
// The part of a sound buffer every backend shares: the ring of bytes, the
// lock areas, the lost flag and the play cursor worked out from how many bytes
// the backend says its device has consumed since Play.
//
// Every call takes one mutex, so the player thread and a backend's own thread
// (the ALSA feeder, the file recorder) see one consistent cursor. The bytes
// themselves are written by the program between Lock and Unlock without the
// mutex: the program writes only where the device has already played.

#include <cstdint>
#include <mutex>
#include <vector>

#include "host/sound/sound_buffer.h"

namespace host::sound {

// True for the PCM formats the devices play: tag PCM, 1 or 2 channels, 8 or 16
// bits, a rate of 1000..192000 Hz and consistent block align and byte rate.
bool isPlayableFormat(const audio::WaveFormat& format);

class LoopingBuffer : public SoundBuffer {
public:
    LoopingBuffer(const audio::WaveFormat& format, DWORD bytes);

    DWORD size() const override { return static_cast<DWORD>(m_data.size()); }
    const audio::WaveFormat& format() const override { return m_format; }
    HRESULT SetCurrentPosition(DWORD offset) override;
    HRESULT Play(DWORD flags) override;
    HRESULT Stop() override;
    HRESULT GetStatus(DWORD* status) override;
    HRESULT Restore() override;
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override;
    HRESULT Lock(DWORD offset, DWORD bytes, void** area1, DWORD* bytes1, void** area2, DWORD* bytes2) override;
    HRESULT Unlock(void* area1, DWORD bytes1, void* area2, DWORD bytes2) override;

    // The device took the buffer's memory away (an unrecoverable device
    // error; tests use it to exercise Restore): playing stops, calls fail with
    // DSERR_BUFFERLOST until Restore.
    void markLost();

protected:
    // Backend hooks, all called with m_mutex held.
    // Bytes consumed since startDevice(), never decreasing while playing.
    virtual std::uint64_t consumedLocked() = 0;
    virtual void startDevice() = 0;  // consumption starts from the cursor
    virtual void stopDevice() = 0;   // consumption stops
    // Called with the bytes played so far in this run before the program may
    // overwrite anything (Lock) and before the run stops or jumps, so a
    // recorder can take exactly what was played first.
    virtual void catchUpLocked(std::uint64_t /*played*/) {}
    // Bytes the write cursor leads the play cursor by.
    virtual DWORD writeLeadLocked() const { return 0; }

    // Bytes played so far in this run; ends a non-looping run at the ring's end.
    std::uint64_t playedLocked();
    DWORD cursorLocked();
    DWORD alignDown(std::uint64_t bytes) const;

    std::mutex m_mutex;
    std::vector<BYTE> m_data;
    audio::WaveFormat m_format;
    DWORD m_start = 0;  // cursor when the current run started
    bool m_playing = false;
    bool m_looping = false;
    bool m_lost = false;
    bool m_locked = false;
    void* m_lockArea1 = nullptr;
    void* m_lockArea2 = nullptr;
};

}  // namespace host::sound
