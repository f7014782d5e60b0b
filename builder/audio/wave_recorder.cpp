/*
 * Records sound-card input into a WAV file, either directly in the target format or as raw
 * CD-format PCM in a temporary file that is converted at the end. start creates the file, opens
 * the wave-in device and queues two one-second buffers. The owner's data messages call bufferDone,
 * which stores each returned buffer and queues it again while m_recording holds. finish resets the
 * device, lets the owner dispatch the buffers that come back, releases the device, and then
 * completes or converts the file. If m_error has been set, finish becomes a cancel that deletes
 * both files and sends the capture-aborted message.
 */
#include "builder/audio/wave_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "builder/audio/analog_strings.h"
#include "builder/audio/audio_strings.h"

namespace builder::audio {

namespace hs = host::sound;

namespace {

// 44100 Hz, 2 channels and 16 bits: the size of a one-second buffer in pre-cache mode.
constexpr DWORD kCdBytesPerSecond = 176400;

// GetTempFileName's form: PREFIX + four hex digits + ".tmp", created
// exclusively so no existing file is ever taken over.
int createTempFile(const std::filesystem::path& folder, std::filesystem::path* path) {
    // Starts at a random number and walks through all 65536 values in turn, skipping 0, so after
    // 0xFFFF comes 1.
    std::random_device seed;
    unsigned n = seed() & 0xFFFF;
    for (int attempt = 0; attempt < 0x10000; ++attempt, n = (n + 1) & 0xFFFF) {
        if (n == 0) continue;
        char name[16];
        std::snprintf(name, sizeof name, "vc%04X.tmp", n);
        *path = folder / name;
        const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // O_EXCL fails with EEXIST on a name that is taken, which moves the search on to the next
        // name. Any other error ends the search at once.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

CWaveRecorder::CWaveRecorder(host::MessageBoxPort& messages, CAudioConverter& converter,
                             std::shared_ptr<hs::SoundCard> card)
    : m_messages(messages), m_converter(converter), m_card(std::move(card)) {}

CWaveRecorder::~CWaveRecorder() {
    // A recorder destroyed in the middle of a recording cancels it, which deletes its files.
    if (m_device) finish(true);
}

bool CWaveRecorder::open(const WaveFormat& target) {
    m_target = target;
    // The target is kept even when there is no recording device.
    if (m_card->waveInDevices() == 0) {
        m_messages.show(kAnalogStrings.text(196), kBuilderCaption, host::MB_OK | host::MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

bool CWaveRecorder::start(const std::filesystem::path& wavPath, bool preCache, hs::SoundWindow* owner) {
    m_owner = owner;
    m_wavPath = wavPath;
    m_tempPath.clear();
    m_error = m_converting = false;
    m_total = 0;
    m_next = 0;
    m_direct = !preCache;
    // Pre-cache mode records CD audio whatever the target is; the conversion happens in finish.
    m_recordingFormat = m_direct ? m_target : host::audio::cdAudioFormat();
    if (!createFile()) return false;
    if (!openDevice()) {
        // The file was created but no device was opened, so only the file needs closing.
        closeFiles();
        return false;
    }
    return prepareAndQueue();
}

bool CWaveRecorder::createFile() {
    if (m_direct) {
        if (!m_wav.create(m_wavPath)) {
            m_messages.show(kAnalogStrings.format(108, {m_wavPath.string()}), kBuilderCaption,
                            host::MB_OK | host::MB_ICONEXCLAMATION);
            return false;
        }
        if (!m_wav.writeHeader(m_target)) {
            m_messages.show(kAnalogStrings.format(136, {m_wavPath.string()}), kBuilderCaption,
                            host::MB_OK | host::MB_ICONEXCLAMATION);
            closeFiles();
            return false;
        }
        return true;
    }
    // A bare file name puts the temporary file in the current folder.
    const auto folder = m_wavPath.has_parent_path() ? m_wavPath.parent_path() : std::filesystem::path(".");
    m_tempFd = createTempFile(folder, &m_tempPath);
    if (m_tempFd < 0) {
        m_messages.show(kAnalogStrings.format(108, {m_tempPath.string()}), kBuilderCaption,
                        host::MB_OK | host::MB_ICONEXCLAMATION);
        // Cleared so that cancelled() does not delete the last name tried, which this call did not
        // create.
        m_tempPath.clear();
        return false;
    }
    return true;
}

bool CWaveRecorder::openDevice() {
    for (;;) {
        const hs::MMRESULT error = m_card->openWaveIn(m_recordingFormat, m_owner, &m_device);
        if (error == hs::MMSYSERR_NOERROR) return true;
        m_device.reset();
        // Only a busy device offers Retry. Cancel ends without further text, because 178 has
        // already been shown.
        if (error == hs::MMSYSERR_ALLOCATED &&
            m_messages.show(kAnalogStrings.text(178), kBuilderCaption,
                            host::MB_RETRYCANCEL | host::MB_ICONEXCLAMATION) == host::IDRETRY)
            continue;
        if (error != hs::MMSYSERR_ALLOCATED) showWaveError(error);
        m_error = true;
        return false;
    }
}

bool CWaveRecorder::prepareAndQueue() {
    // One second of the recording format, at least 1 byte, so that a zero rate still yields a
    // buffer.
    const DWORD second = std::max<DWORD>(m_direct ? m_recordingFormat.avgBytesPerSec : kCdBytesPerSecond, 1);
    for (std::size_t i = 0; i < 2; ++i) {
        m_buffers[i].assign(second, 0);
        m_headers[i] = {m_buffers[i].data(), second, 0, i, 0};
        if (const auto e = m_device->prepareHeader(&m_headers[i]); e != hs::MMSYSERR_NOERROR) {
            // Nothing has been queued yet, so the device is closed directly rather than through
            // finish.
            m_device->close();
            m_device.reset();
            closeFiles();
            showWaveError(e);
            return false;
        }
    }
    hs::MMRESULT e = m_device->addBuffer(&m_headers[0]);
    if (e == hs::MMSYSERR_NOERROR && m_device->start() != hs::MMSYSERR_NOERROR) {
        // finish(true) also deletes the file created in start.
        finish(true);
        return false;
    }
    if (e == hs::MMSYSERR_NOERROR) {
        // Set before the second buffer is queued, so that stop() can reset the device if queuing
        // fails.
        m_recording = true;
        e = m_device->addBuffer(&m_headers[1]);
    }
    if (e != hs::MMSYSERR_NOERROR) {
        stop();
        showWaveError(e);
        m_error = true;
        return false;
    }
    return true;
}

void CWaveRecorder::bufferDone(hs::WAVEHDR* header) {
    if (!m_device) return;
    // The buffer the message names; it is the next one in turn, as the
    // device returns buffers in the order they were queued.
    hs::WAVEHDR& h = header ? *header : m_headers[m_next];
    // Also reached for buffers returned by a reset, which may hold fewer bytes than a full second.
    if (!writeBytes(h.lpData, h.dwBytesRecorded)) {
        m_messages.show(kAnalogStrings.format(136, {m_wavPath.string()}), kBuilderCaption,
                        host::MB_OK | host::MB_ICONEXCLAMATION);
        m_error = true;
        stop();
        return;
    }
    m_total += h.dwBytesRecorded;
    // After stop or finish the buffer is stored but not queued again.
    if (m_recording) {
        h.dwBytesRecorded = 0;
        if (const auto e = m_device->addBuffer(&h); e != hs::MMSYSERR_NOERROR) {
            showWaveError(e);
            m_error = true;
            stop();
        }
    }
    // Alternates between 0 and 1, following the order in which the device returns buffers.
    m_next ^= 1;
}

bool CWaveRecorder::writeBytes(const host::BYTE* data, std::size_t size) {
    // Empty buffers returned by a reset write nothing.
    if (size == 0) return true;
    // Direct mode goes through the WAV writer, whose 4 GiB limit can make this fail.
    if (m_direct) return m_wav.append({data, size});
    // The temporary file holds raw PCM without a header; interrupted writes are retried and
    // partial ones continued.
    while (size > 0) {
        const ssize_t n = ::write(m_tempFd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n, size -= static_cast<std::size_t>(n);
    }
    return true;
}

void CWaveRecorder::stop() {
    if (!m_recording) return;
    // Cleared before the reset so that bufferDone stores the returned buffers without queuing them
    // again.
    m_recording = false;
    if (m_device) m_device->reset();
}

bool CWaveRecorder::pause() {
    if (!m_recording || !m_device) return false;
    if (const auto e = m_device->stop(); e != hs::MMSYSERR_NOERROR) {
        showWaveError(e);
        return false;
    }
    return true;
}

bool CWaveRecorder::resume() {
    if (!m_recording || !m_device) return false;
    if (const auto e = m_device->start(); e != hs::MMSYSERR_NOERROR) {
        showWaveError(e);
        return false;
    }
    return true;
}

bool CWaveRecorder::finish(bool cancel) {
    if (!m_device) return true;
    m_recording = false;
    m_device->reset();
    if (m_owner) m_owner->dispatch();  // the buffers the reset returned are stored first
    // Headers are unprepared only after the returned buffers have been stored.
    for (auto& h : m_headers)
        if (const auto e = m_device->unprepareHeader(&h); e != hs::MMSYSERR_NOERROR) showWaveError(e);
    if (const auto e = m_device->close(); e != hs::MMSYSERR_NOERROR) showWaveError(e);
    m_device.reset();
    // A recording whose writes failed is incomplete: it goes as a cancelled one.
    if (m_error) cancel = true;
    if (!cancel && m_direct) {
        // Rewrites the header with the counted length. A failure shows 136 and falls through to
        // the cancel.
        if (m_wav.complete()) {
            m_wav.close();
            return true;
        }
        m_messages.show(kAnalogStrings.format(136, {m_wavPath.string()}), kBuilderCaption,
                        host::MB_OK | host::MB_ICONEXCLAMATION);
    } else if (!cancel) {
        // The temporary file is closed before the converter reads it; m_total tells the converter
        // how many PCM bytes were recorded.
        closeFiles();
        m_converting = true;
        const bool converted = m_converter.ConvertPcmFile(m_tempPath, m_wavPath, m_target, m_total);
        std::error_code ec;
        // The temporary file is deleted whether or not the conversion worked.
        std::filesystem::remove(m_tempPath, ec);
        // A conversion that the user cancelled counts as a cancel.
        if (converted && !m_converter.cancelled()) return true;
    }
    return cancelled();
}

bool CWaveRecorder::cancelled() {
    closeFiles();
    std::error_code ec;
    // Deletes the WAV file, and the temporary file when one was created; removal errors are
    // ignored.
    std::filesystem::remove(m_wavPath, ec);
    if (!m_tempPath.empty()) std::filesystem::remove(m_tempPath, ec);
    if (m_owner) m_owner->send({kCaptureAbortedMessage});
    return false;
}

void CWaveRecorder::closeFiles() {
    m_wav.close();
    if (m_tempFd >= 0) ::close(m_tempFd);
    m_tempFd = -1;
}

void CWaveRecorder::showWaveError(hs::MMRESULT error) {
    // The error text is cut to 255 characters, and an empty text falls back to 197.
    std::string text = hs::waveGetErrorText(error).substr(0, 255);
    if (text.empty()) text = kAnalogStrings.text(197);
    m_messages.show(text, kBuilderCaption, host::MB_OK | host::MB_ICONEXCLAMATION);
}

}  // namespace builder::audio
