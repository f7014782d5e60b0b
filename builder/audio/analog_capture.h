#pragma once
// CAnalogCapture: one audio track recorded through the sound card. The
// recorder starts first, then the drive plays the track as a CD player; the
// capture waits, dispatching the owner window's messages, until the CD
// player reports the end of the track, which stops the recorder. The owner
// window forwards MM_WIM_DATA and MM_MCINOTIFY here (handle()) and aborts
// its work on message 0x7E8, which the recorder sends when a capture failed
// or was cancelled.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "builder/audio/cd_player.h"
#include "builder/audio/wave_recorder.h"

namespace builder::audio {

// What a capture takes from the build job.
struct AnalogJob {
    int driveNumber = 0;  // 1 = A:
    WaveFormat format;    // target format
    bool preCache = false;
    DWORD bytesPerCdFrame = 2352;
};

class CAnalogCapture {
public:
    CAnalogCapture(host::MessageBoxPort& messages, CAudioConverter& converter,
                   std::shared_ptr<host::sound::SoundCard> card);

    // Opens the CD player for the job's drive and the recorder for its
    // format; `owner` receives the device messages, `pump` runs the
    // window's other messages while a track plays. True when both are ready.
    bool open(const AnalogJob& job, host::sound::SoundWindow* owner, std::function<void()> pump = {});
    // Records track `track` into `wavPath`: true once the track has played
    // and the recorder has stopped (or abort() ended the wait); false when
    // the recorder or the player could not start.
    bool captureTrack(host::DWORD track, const std::filesystem::path& wavPath);
    // Routes MM_WIM_DATA and MM_MCINOTIFY; false for other messages.
    bool handle(const host::sound::SoundMessage& message);
    // What runs between looks at the devices while a track plays.
    void setPump(std::function<void()> pump) { m_pump = std::move(pump); }
    // Ends the wait of captureTrack (the build was cancelled); stop(true) follows.
    void abort() { m_playing = false; }
    // Pause: the drive stops playing and the recorder stops recording at
    // the same moment; resume starts the recorder first, then the drive, so
    // the WAV file goes on where it stopped, nothing lost or repeated.
    void pause();
    void resume();
    bool paused() const { return m_paused; }
    // Stops the player and the recorder; the recorder's finish(cancel).
    bool stop(bool cancel);
    // Closes the CD player.
    void close() { m_player.close(); }

    void resetCaptured() { m_captured = 0; }
    std::uint64_t bytesCaptured() const { return m_captured; }
    // Bytes captured in CD frames.
    std::uint64_t capturedFrames() const;
    bool playing() const { return m_playing; }
    const CWaveRecorder& recorder() const { return m_recorder; }
    CCdPlayer& player() { return m_player; }

private:
    void onWimData(host::sound::WAVEHDR* header);
    void onMciNotify(host::DWORD flags, host::DWORD device);

    host::MessageBoxPort& m_messages;
    std::shared_ptr<host::sound::SoundCard> m_card;
    CCdPlayer m_player;
    CWaveRecorder m_recorder;
    AnalogJob m_job;
    host::sound::SoundWindow* m_owner = nullptr;
    std::function<void()> m_pump;
    bool m_playing = false;
    bool m_paused = false;
    bool m_reported = false;
    std::uint64_t m_captured = 0;
};

}  // namespace builder::audio
