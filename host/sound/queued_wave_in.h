#pragma once
// What every wave-in backend shares: the queue of the program's buffers,
// the conversion of what the card hears (always CD-format PCM) into the
// format the program opened the device in (as the system's wave mapper
// does through the compression manager), and the MM_WIM_DATA messages.
// A backend calls deliver() with the input as it arrives, from any thread.

#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "host/audio/acm.h"
#include "host/sound/sound_card.h"

namespace host::sound {

class QueuedWaveIn : public WaveIn {
public:
    // `format` must have passed canRecord().
    QueuedWaveIn(const audio::WaveFormat& format, SoundWindow* owner);
    ~QueuedWaveIn() override;

    // True when CD audio converts into `format`.
    static bool canRecord(const audio::WaveFormat& format);

    MMRESULT prepareHeader(WAVEHDR* header) override;
    MMRESULT unprepareHeader(WAVEHDR* header) override;
    MMRESULT addBuffer(WAVEHDR* header) override;
    MMRESULT start() override;
    MMRESULT stop() override;
    MMRESULT reset() override;
    MMRESULT close() override;

    // Input heard while started, in CD format; ignored while stopped.
    void deliver(std::span<const BYTE> cdAudio);
    bool started() const;

protected:
    virtual void startDevice() {}
    virtual void stopDevice() {}

private:
    void fillLocked(std::span<const BYTE> bytes);
    void returnFrontLocked();

    audio::WaveFormat m_format;
    SoundWindow* m_owner;
    mutable std::mutex m_mutex;
    std::deque<WAVEHDR*> m_queue;
    std::vector<BYTE> m_pending;  // converted bytes no buffer has room for yet
    audio::HACMSTREAM m_stream = nullptr;
    bool m_started = false;
    bool m_closed = false;
};

}  // namespace host::sound
