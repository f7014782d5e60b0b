/*
 * Runs one analog track capture: open() readies the CD player and the wave recorder, and
 * captureTrack() starts the recorder, then the player, then loops polling the card, dispatching
 * the owner window and running the pump until m_playing drops. handle() routes device messages: a
 * filled input buffer is counted and handed to the recorder, and a final notification from the
 * player's own device stops the recorder and ends the loop. pause, resume and stop act on both
 * devices through the shared m_playing and m_paused flags, while m_captured accumulates recorded
 * bytes for capturedFrames().
 */
#include "builder/audio/analog_capture.h"

#include "builder/audio/analog_strings.h"
#include "builder/audio/audio_strings.h"

namespace builder::audio {

namespace hs = host::sound;

namespace {
// How long the capture waits between looks at its devices.
constexpr std::chrono::milliseconds kDispatchPeriod{10};
constexpr std::uint64_t kCdFrameBytes = 2352;
}  // namespace

CAnalogCapture::CAnalogCapture(host::MessageBoxPort& messages, CAudioConverter& converter,
                               std::shared_ptr<hs::SoundCard> card)
    : m_messages(messages), m_card(card), m_player(messages, card), m_recorder(messages, converter, card) {}

bool CAnalogCapture::open(const AnalogJob& job, hs::SoundWindow* owner, std::function<void()> pump) {
    m_playing = false;
    m_job = job;
    m_owner = owner;
    m_pump = std::move(pump);
    // Because of &&, the recorder is not opened when the player fails to open.
    return m_player.open(job.driveNumber) && m_recorder.open(job.format);
}

bool CAnalogCapture::captureTrack(host::DWORD track, const std::filesystem::path& wavPath) {
    m_reported = false;
    m_paused = false;
    // The recorder starts before the player so the beginning of the track is recorded; on failure
    // m_playing stays false.
    if (!m_recorder.start(wavPath, m_job.preCache, m_owner)) return false;
    if (!m_player.playTrack(track, m_owner)) return false;
    m_playing = true;
    while (m_playing) {
        m_card->poll();
        if (m_owner) m_owner->dispatch();
        if (m_pump) m_pump();
        // No sleep happens once a message or abort() has ended playing, so the loop returns at
        // once.
        if (m_playing) m_card->clock().sleep(kDispatchPeriod);
    }
    return true;
}

bool CAnalogCapture::handle(const hs::SoundMessage& message) {
    if (message.message == hs::MM_WIM_DATA) {
        onWimData(message.header);
        return true;
    }
    if (message.message == hs::MM_MCINOTIFY) {
        onMciNotify(message.flags, message.device);
        return true;
    }
    return false;
}

void CAnalogCapture::onMciNotify(host::DWORD flags, host::DWORD device) {
    // Notifications from any other MCI device are ignored.
    if (static_cast<long>(device) != m_player.device()) return;
    if (flags != hs::MCI_NOTIFY_SUCCESSFUL && flags != hs::MCI_NOTIFY_ABORTED && flags != hs::MCI_NOTIFY_FAILURE) return;
    if (m_playing) m_recorder.stop();
    m_playing = false;
}

void CAnalogCapture::onWimData(hs::WAVEHDR* header) {
    if (!header || header->dwBytesRecorded == 0) return;
    m_captured += header->dwBytesRecorded;
    m_recorder.bufferDone(header);
    if (m_recorder.failed() || m_player.errorLatched()) {
        m_player.stop();
        m_playing = false;
        // m_reported, reset in captureTrack, lets the failure message appear at most once per
        // track.
        if (m_recorder.failed() && !m_reported) {
            m_reported = true;
            m_messages.show(kAnalogStrings.format(195, {0}), kBuilderCaption, host::MB_OK | host::MB_ICONEXCLAMATION);
        }
    }
}

void CAnalogCapture::pause() {
    if (!m_playing || m_paused) return;
    m_paused = true;
    m_player.pause();
    m_recorder.pause();
}

void CAnalogCapture::resume() {
    if (!m_paused) return;
    m_paused = false;
    // Resuming while not playing only clears the pause flag.
    if (!m_playing) return;
    m_recorder.resume();
    m_player.resume();
}

bool CAnalogCapture::stop(bool cancel) {
    m_paused = false;
    m_playing = false;
    m_player.stop();
    m_recorder.stop();
    return m_recorder.finish(cancel);
}

std::uint64_t CAnalogCapture::capturedFrames() const {
    if (!m_recorder.direct()) return m_captured / kCdFrameBytes;
    // For example, with 1176 bytes per CD frame, perFrame is 1176 and 2352/1176 = 2, so 2352
    // captured bytes give 2*2352/2352 = 2 frames; the max with 1 prevents division by zero.
    const std::uint64_t perFrame = std::max<DWORD>(m_job.bytesPerCdFrame, 1);
    return (kCdFrameBytes / perFrame) * m_captured / kCdFrameBytes;
}

}  // namespace builder::audio
