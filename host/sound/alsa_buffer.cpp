/*
 * Feeds the looping ring to an ALSA playback PCM from its own thread and estimates the play cursor
 * without calling ALSA from the player's thread. The constructor opens and configures the PCM,
 * then starts feederLoop. feederLoop copies one period from the feed position, writes it with the
 * mutex released, then records the bytes fed, the device delay and the time. startDevice and
 * stopDevice bump m_run so a chunk written across a start or stop is not counted, and stop also
 * asks the thread to drop what ALSA holds. consumedLocked turns the last write's record plus
 * elapsed time into the cursor.
 */
#include "host/sound/alsa_buffer.h"

#include <algorithm>
#include <vector>

namespace host::sound {

namespace {
constexpr unsigned kPeriodMs = 20;
constexpr unsigned kLatencyUs = 100000;  // ALSA holds at most about 100 ms
}  // namespace

AlsaBuffer::AlsaBuffer(const audio::WaveFormat& format, DWORD bytes, const std::string& pcmName)
    : LoopingBuffer(format, bytes) {
    snd_pcm_t* pcm = nullptr;
    // On failure m_pcm stays null, so ok() is false and no feeder thread starts.
    if (snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
    // Any depth other than 8 is played as signed 16-bit little-endian.
    const snd_pcm_format_t sampleFormat = format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // The 1 lets ALSA resample; the last argument is the latency in microseconds.
    if (snd_pcm_set_params(pcm, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.samplesPerSec, 1,
                           kLatencyUs) < 0) {
        snd_pcm_close(pcm);
        return;
    }
    m_pcm = pcm;
    // At 44100 Hz stereo 16-bit (176400 bytes per second) this gives 176400 * 20 / 1000 = 3528
    // bytes before alignDown.
    m_periodBytes = alignDown(std::uint64_t{format.avgBytesPerSec} * kPeriodMs / 1000);
    // Keeps at least one block so feederLoop never writes zero frames.
    if (m_periodBytes == 0) m_periodBytes = format.blockAlign;
    // Started last because feederLoop sizes its chunk from m_periodBytes.
    m_feeder = std::thread([this] { feederLoop(); });
}

AlsaBuffer::~AlsaBuffer() {
    {
        // Setting m_quit under the mutex means the feeder either sees it before waiting or is
        // woken by the notify.
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_wake.notify_all();
    }
    // Joined before the PCM is closed so the thread is never inside a write on a closed handle.
    if (m_feeder.joinable()) m_feeder.join();
    if (m_pcm) snd_pcm_close(m_pcm);
}

std::uint64_t AlsaBuffer::consumedLocked() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_lastWrite);
    // Elapsed time in bytes: 10 ms at 176400 bytes per second adds 1764.
    const std::uint64_t since = static_cast<std::uint64_t>(ns.count()) * m_format.avgBytesPerSec / 1000000000u;
    // Capped at m_fed so a stalled feeder never lets the cursor pass what ALSA received.
    return alignDown(std::min(m_fed, m_heardAtWrite + since));
}

void AlsaBuffer::startDevice() {
    m_fed = 0;
    m_heardAtWrite = 0;
    m_lastWrite = std::chrono::steady_clock::now();
    ++m_run;
    m_wake.notify_all();
}

void AlsaBuffer::stopDevice() {
    ++m_run;
    // Makes the feeder discard ALSA's queued audio before anything else.
    m_dropPending = true;
    m_wake.notify_all();
}

void AlsaBuffer::feederLoop() {
    std::vector<BYTE> chunk(m_periodBytes);
    const snd_pcm_uframes_t frames = m_periodBytes / m_format.blockAlign;
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (m_dropPending) {
            m_dropPending = false;
            lock.unlock();
            // Done unlocked because these may block; prepare makes the PCM writable again after
            // the drop.
            snd_pcm_drop(m_pcm);
            snd_pcm_prepare(m_pcm);
            lock.lock();
            continue;
        }
        if (!m_playing || m_lost) {
            m_wake.wait(lock);
            continue;
        }
        // One period from the feed position, wrapping round the ring.
        const std::uint64_t run = m_run;
        const std::size_t ring = m_data.size();
        for (std::size_t i = 0; i < chunk.size();) {
            // Ring 8000, m_start 0, m_fed 6000, period 3528: the first copy takes 2000 bytes from
            // 6000, the second 1528 from 0.
            const std::size_t at = (m_start + m_fed + i) % ring;
            const std::size_t n = std::min(chunk.size() - i, ring - at);
            std::copy_n(m_data.begin() + static_cast<std::ptrdiff_t>(at), n, chunk.begin() + static_cast<std::ptrdiff_t>(i));
            i += n;
        }
        lock.unlock();
        // A blocking write that returns once ALSA has taken the frames, which paces the loop.
        snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, chunk.data(), frames);
        // After a successful recovery (such as an underrun) it counts as 0 frames written, so the
        // same position is fed again.
        if (written < 0) written = snd_pcm_recover(m_pcm, static_cast<int>(written), 1) < 0 ? -1 : 0;
        snd_pcm_sframes_t delay = 0;
        // Delay is the frames queued but not yet heard; if it cannot be read, 0 is assumed.
        if (written >= 0 && snd_pcm_delay(m_pcm, &delay) < 0) delay = 0;
        lock.lock();
        if (written < 0) {
            // The device is gone for good: the buffer is lost, as DirectSound reports it.
            m_playing = false;
            m_lost = true;
            continue;
        }
        if (run != m_run) continue;  // stopped or restarted meanwhile: that chunk does not count
        m_fed += static_cast<std::uint64_t>(written) * m_format.blockAlign;
        const std::uint64_t held = static_cast<std::uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0)) * m_format.blockAlign;
        // Ten periods give m_fed 35280; a delay of 4410 frames (17640 bytes) gives a cursor of
        // 17640.
        m_heardAtWrite = m_fed > held ? m_fed - held : 0;
        m_lastWrite = std::chrono::steady_clock::now();
    }
}

}  // namespace host::sound
