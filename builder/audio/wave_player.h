#pragma once
// CWavePlayer: the test dialogues' player of the test file, through the
// sound output (the player's looping buffer, played once from the start).
// The file is decoded into PCM when it is opened; playing ends with
// MM_MCINOTIFY (successful) posted to the window, found by poll().

#include <filesystem>
#include <functional>
#include <memory>

#include "host/win/message_box.h"
#include "host/sound/multimedia.h"
#include "host/sound/sound_buffer.h"

namespace builder::audio {

class CWavePlayer {
public:
    using DeviceFactory = std::function<std::unique_ptr<host::sound::SoundDevice>()>;
    // `openDevice` gives the output device, or nullptr when there is none
    // (default: the system's sound output).
    explicit CWavePlayer(host::MessageBoxPort& messages, DeviceFactory openDevice = {});

    // Checks the device (182) and the file (183), then reads and decodes it
    // (197 when it is no WAV file the player can decode). True when ready.
    bool open(const std::filesystem::path& path);
    // Plays from the start with completion notification to `window`.
    bool play(host::sound::SoundWindow* window);
    // Posts the completion once the buffer has played out.
    void poll();
    void close();

    bool isOpen() const { return m_device != nullptr; }
    bool playing() const { return m_buffer && m_window; }
    host::DWORD deviceId() const { return m_id; }

private:
    host::MessageBoxPort& m_messages;
    DeviceFactory m_openDevice;
    std::unique_ptr<host::sound::SoundDevice> m_device;
    std::unique_ptr<host::sound::SoundBuffer> m_buffer;
    std::vector<host::BYTE> m_pcm;
    host::audio::WaveFormat m_format;
    host::sound::SoundWindow* m_window = nullptr;
    host::DWORD m_id = 0;
};

}  // namespace builder::audio
