#pragma once
// CWaveRecorder: records the sound card's input into a track's WAV file
// with two buffers of one second each that alternate on the wave-in device.
// Direct mode records in the target format straight into the WAV file;
// pre-cache mode records CD-format PCM into a temporary file ("vc" prefix,
// in the WAV file's folder) that is converted into the WAV file afterwards,
// so no compression runs during the real-time recording.
//
// A failed or cancelled recording deletes the WAV file and the temporary
// file and sends message 0x7E8 to the owner window.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "builder/audio/audio_converter.h"
#include "builder/audio/wav_writer.h"
#include "host/win/message_box.h"
#include "host/sound/sound_card.h"

namespace builder::audio {

class CWaveRecorder {
public:
    CWaveRecorder(host::MessageBoxPort& messages, CAudioConverter& converter,
                  std::shared_ptr<host::sound::SoundCard> card);
    ~CWaveRecorder();

    // Keeps the target format. False after 196 when there is no recording device.
    bool open(const WaveFormat& target);
    // Creates the WAV file (direct) or the temporary file (pre-cache), opens
    // the device with messages to `owner` (178 with Retry when another
    // program records) and queues both buffers. False after a shown error.
    bool start(const std::filesystem::path& wavPath, bool preCache, host::sound::SoundWindow* owner);
    // MM_WIM_DATA for `header`: stores its recorded bytes and queues it
    // again while recording (finish() completes the file once recording
    // has stopped). A write failure shows 136 and stops the recorder.
    void bufferDone(host::sound::WAVEHDR* header);
    // Resets the device while recording: every buffer comes back.
    void stop();
    // Halts recording while recording (the buffer being filled is stored)
    // and starts it again; the buffers stay queued between the two.
    bool pause();
    bool resume();
    // Closes the device and completes the WAV file (pre-cache: converts the
    // temporary file and deletes it). With `cancel`, after a failed write or
    // when the conversion fails, deletes both files, sends 0x7E8 to the
    // owner and fails.
    bool finish(bool cancel);

    bool recording() const { return m_recording; }
    bool failed() const { return m_error; }
    bool converting() const { return m_converting; }
    bool direct() const { return m_direct; }
    std::uint64_t total() const { return m_total; }
    const std::filesystem::path& temporaryPath() const { return m_tempPath; }
    const WaveFormat& recordingFormat() const { return m_recordingFormat; }

private:
    bool createFile();
    bool openDevice();
    bool prepareAndQueue();
    bool writeBytes(const host::BYTE* data, std::size_t size);
    void closeFiles();
    bool cancelled();
    void showWaveError(host::sound::MMRESULT error);

    host::MessageBoxPort& m_messages;
    CAudioConverter& m_converter;
    std::shared_ptr<host::sound::SoundCard> m_card;
    host::sound::SoundWindow* m_owner = nullptr;
    std::filesystem::path m_wavPath;
    std::filesystem::path m_tempPath;
    WaveFormat m_target;
    WaveFormat m_recordingFormat;
    bool m_direct = true;
    std::unique_ptr<host::sound::WaveIn> m_device;
    std::array<host::sound::WAVEHDR, 2> m_headers{};
    std::array<std::vector<host::BYTE>, 2> m_buffers;
    int m_next = 0;
    bool m_recording = false;
    bool m_error = false;
    bool m_converting = false;
    std::uint64_t m_total = 0;
    WavFileWriter m_wav;   // direct mode
    int m_tempFd = -1;     // pre-cache mode
};

}  // namespace builder::audio
