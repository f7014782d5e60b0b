#pragma once
// A looping buffer played by ALSA: a feeder thread hands the ring to the PCM
// one period (20 ms) at a time from the feed position, which runs ahead of the
// play cursor by what ALSA still holds. The cursor is the bytes fed minus the
// device's delay at the last write, advanced by the clock since then (never
// past what was fed), so the player never calls into ALSA from its own
// thread. Stop drops what ALSA holds and feeds from the cursor again on Play.

#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>

#include "host/sound/looping_buffer.h"

namespace host::sound {

class AlsaBuffer : public LoopingBuffer {
public:
    // Opens `pcmName` for playback in `format`; check ok() afterwards.
    AlsaBuffer(const audio::WaveFormat& format, DWORD bytes, const std::string& pcmName);
    ~AlsaBuffer() override;
    bool ok() const { return m_pcm != nullptr; }

protected:
    std::uint64_t consumedLocked() override;
    void startDevice() override;
    void stopDevice() override;
    DWORD writeLeadLocked() const override { return m_periodBytes; }

private:
    void feederLoop();

    snd_pcm_t* m_pcm = nullptr;
    DWORD m_periodBytes = 0;
    std::uint64_t m_fed = 0;          // bytes of this run handed to ALSA
    std::uint64_t m_heardAtWrite = 0; // fed minus delay at the last write
    std::chrono::steady_clock::time_point m_lastWrite;
    std::uint64_t m_run = 0;          // bumped by every start and stop
    bool m_dropPending = false;
    bool m_quit = false;
    std::condition_variable m_wake;
    std::thread m_feeder;
};

}  // namespace host::sound
