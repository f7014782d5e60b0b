#pragma once
// The playback thread: one track for one play request, streamed through a
// looping sound buffer of 1.2 seconds that is refilled every 50 ms behind the
// play cursor, with a position report after every refill and a final report
// of 0 when the audio has run out. Stop, pause, resume and kill arrive as
// events; the thread owns every playback resource and frees them all on
// every way out. A track that cannot be played is reported to the drive as a
// final report carrying the reason, and a playback whose reports the drive
// refuses (it stopped or ejected it, or its service has gone) ends.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/driver_requests.h"
#include "host/base/device_events.h"
#include "host/win/message_box.h"
#include "host/sound/sound_buffer.h"
#include "player/track_converter.h"

namespace player {

using SoundOpener = std::function<std::unique_ptr<host::sound::SoundDevice>()>;

// What the playback shares with the rest of the player.
struct PlaybackLinks {
    host::DWORD kind = 0;  // system kind: how reports reach the driver
    host::HANDLE kill = nullptr, stop = nullptr, pause = nullptr, resume = nullptr;
    std::atomic<bool>* busy = nullptr;  // set at the start, cleared as the very last action
    SoundOpener openSound;              // the sound device (DirectSoundCreate)
    host::MessageBoxPort* messages = nullptr;
};

// Open-track results.
inline constexpr int kTrackOpened = 0;
inline constexpr int kTrackNotWave = -100;
inline constexpr int kNoSoundBuffer = -102;
inline constexpr int kNoDataOrConversion = -103;

class CPlayback {
public:
    explicit CPlayback(const PlaybackLinks& links) : m_links(links) {}
    ~CPlayback();

    // The thread body for `request` (valid and unchanged while it runs).
    void Run(const common::AudioRequest& request);

    // The steps, public for tests of one playback without threads or a driver.
    int OpenTrack(const std::string& dosPath, host::DWORD startFrame, host::sound::SoundDevice& device);
    void Prefill();
    void TimeFunc();
    // The position the report after a refill carries: 0 once ended.
    host::DWORD Position() const;
    bool Ended() const { return m_end; }
    host::sound::SoundBuffer* Buffer() const { return m_buffer.get(); }
    void CloseTrack();

private:
    // Fills [area, area + bytes) from the converter; returns the real audio
    // bytes written (the rest is silence) and sets the draining flag at the end.
    host::DWORD fillFromConverter(host::BYTE* area, host::DWORD bytes, bool* ranOut);
    void silence(host::BYTE* area, host::DWORD bytes) const;
    void waitLoop(host::HANDLE& driver, host::HANDLE event);
    // Sends one report; false when the drive refuses it on a fresh handle too
    // (then the playback ends). `driver` may be replaced.
    bool sendReport(host::HANDLE& driver, host::HANDLE event, const common::PositionReport& report);

    PlaybackLinks m_links;
    host::DWORD m_tag = 0;
    std::unique_ptr<TrackFile> m_file;
    CTrackConverter m_converter;
    host::audio::WaveFormat m_format;  // the output PCM format once opened
    std::unique_ptr<host::sound::SoundBuffer> m_buffer;
    host::DWORD m_bufferSize = 0;
    host::DWORD m_writePos = 0;
    std::uint64_t m_bytesPlayed = 0;
    std::uint64_t m_startBytes = 0;
    bool m_draining = false;
    std::uint64_t m_remaining = 0;
    bool m_end = false;
    bool m_playing = false;
};

}  // namespace player
