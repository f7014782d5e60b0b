/*
 * Runs the clock-driven buffers. The consumed byte count is the elapsed steady-clock time times
 * the byte rate, so the cursor moves as if a card played the ring. The recording buffer copies
 * each played byte into a WAV file. The shared buffer code calls catchUpLocked before anything may
 * be overwritten, stopped or moved, and a background thread calls it every 5 ms, always under the
 * buffer's mutex. The header is rewritten after each copy, so the file's sizes stay current.
 */
#include "host/sound/clocked_buffer.h"

#include <algorithm>

namespace host::sound {

namespace {
constexpr auto kRecordPeriod = std::chrono::milliseconds(5);
constexpr DWORD kWaveHeaderBytes = 44;
}  // namespace

std::uint64_t ClockedBuffer::consumedLocked() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_started);
    // The 128-bit product keeps nanoseconds times the byte rate from overflowing. For example, 10
    // ms at 176400 bytes/s gives 10000000 × 176400 / 1e9 = 1764 bytes, which is then aligned down
    // to whole blocks.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(ns.count()) * m_format.avgBytesPerSec / 1000000000u;
    return alignDown(static_cast<std::uint64_t>(bytes));
}

DWORD ClockedBuffer::writeLeadLocked() const {
    // A sound card's write cursor leads by about 10 ms of data.
    const DWORD lead = m_format.avgBytesPerSec / 100;
    // Rounds down to a whole block. 22050 Hz mono 8-bit gives 220 bytes; 44100 Hz stereo 16-bit
    // gives 1764, already a multiple of 4.
    return lead - lead % std::max<WORD>(m_format.blockAlign, 1);
}

RecordingBuffer::RecordingBuffer(const audio::WaveFormat& format, DWORD bytes, const std::filesystem::path& path)
    : ClockedBuffer(format, bytes) {
    m_file = std::fopen(path.c_str(), "wb");
    // Without a file, no header is written and no recorder thread starts. ok() then reports false,
    // and catchUpLocked writes nothing.
    if (!m_file) return;
    writeHeaderLocked();
    m_recorder = std::thread([this] { recorderLoop(); });
}

RecordingBuffer::~RecordingBuffer() {
    {
        std::lock_guard lock(m_mutex);
        // The last stretch of a running play is written to the file before the thread is told to
        // quit.
        if (m_playing) catchUpLocked(playedLocked());
        m_quit = true;
        m_wake.notify_all();
    }
    // Joined outside the lock, because the recorder needs the mutex to wake from its wait and see
    // m_quit.
    if (m_recorder.joinable()) m_recorder.join();
    if (m_file) {
        writeHeaderLocked();
        std::fclose(m_file);
    }
}

void RecordingBuffer::startDevice() {
    ClockedBuffer::startDevice();
    m_recorded = 0;
}

void RecordingBuffer::catchUpLocked(std::uint64_t upTo) {
    if (!m_file || m_lost) return;
    const std::uint64_t ring = m_data.size();
    if (upTo <= m_recorded) return;
    // Looping runs can ask for more than the ring holds, so the copy wraps. With a 1000-byte ring,
    // m_start 900 and 300 bytes due, it writes 100 bytes from offset 900, then 200 from offset 0.
    while (m_recorded < upTo) {
        const std::uint64_t at = (m_start + m_recorded) % ring;
        const std::uint64_t n = std::min(upTo - m_recorded, ring - at);
        std::fwrite(m_data.data() + at, 1, n, m_file);
        m_recorded += n;
        m_dataBytes += n;
    }
    writeHeaderLocked();
}

void RecordingBuffer::writeHeaderLocked() {
    // A complete WAV header at every catch-up: the file is a valid WAV file
    // whenever someone looks at it.
    std::vector<BYTE> h;
    // Caps the data size so that data + 36 in the RIFF size still fits in 32 bits.
    const auto data = static_cast<DWORD>(std::min<std::uint64_t>(m_dataBytes, 0xFFFFFFFFu - kWaveHeaderBytes));
    for (char c : std::string_view("RIFF")) h.push_back(static_cast<BYTE>(c));
    audio::appendLe32(h, data + kWaveHeaderBytes - 8);
    for (char c : std::string_view("WAVEfmt ")) h.push_back(static_cast<BYTE>(c));
    audio::appendLe32(h, 16);
    audio::appendLe16(h, m_format.formatTag);
    audio::appendLe16(h, m_format.channels);
    audio::appendLe32(h, m_format.samplesPerSec);
    audio::appendLe32(h, m_format.avgBytesPerSec);
    audio::appendLe16(h, m_format.blockAlign);
    audio::appendLe16(h, m_format.bitsPerSample);
    for (char c : std::string_view("data")) h.push_back(static_cast<BYTE>(c));
    audio::appendLe32(h, data);
    const long end = std::ftell(m_file);
    std::fseek(m_file, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), m_file);
    // Returns to the end of the audio. On the first call the file was empty, so the position lands
    // just past the 44-byte header.
    std::fseek(m_file, end > static_cast<long>(kWaveHeaderBytes) ? end : static_cast<long>(kWaveHeaderBytes), SEEK_SET);
    std::fflush(m_file);
}

void RecordingBuffer::recorderLoop() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        // wait_for releases the mutex while waiting, so the player's calls can proceed between
        // catch-ups.
        m_wake.wait_for(lock, kRecordPeriod);
        if (m_playing) {
            const std::uint64_t played = playedLocked();  // records a one-shot run's end itself
            // Checked again because playedLocked may have just ended a one-shot run and already
            // written it up to the ring's end.
            if (m_playing) catchUpLocked(played);
        }
    }
}

}  // namespace host::sound
