/*
 * Plays a WAV file once through a sound device. open gets a device from the factory, reads the
 * data chunk that the file's layout names, and converts it into 16-bit PCM at the file's rate and
 * channel count. play copies that PCM into a new sound buffer and starts it. poll, called
 * repeatedly by the owner, posts a single completion message once the buffer has stopped playing.
 * A failed open shows a message box and keeps no device.
 */
#include "builder/audio/wave_player.h"

#include <fstream>

#include "builder/audio/analog_strings.h"
#include "builder/audio/audio_strings.h"
#include "host/audio/convert_buffer.h"
#include "host/sound/looping_buffer.h"

namespace builder::audio {

namespace hs = host::sound;

namespace {
// Pre-incremented in open, so the first open in the process gets 0x101 and each later open gets a
// new number.
host::DWORD g_nextId = 0x100;  // MCI device numbers of the players of this process

void exclaim(host::MessageBoxPort& messages, const std::string& text) {
    messages.show(text, kBuilderCaption, host::MB_OK | host::MB_ICONEXCLAMATION);
}
}  // namespace

CWavePlayer::CWavePlayer(host::MessageBoxPort& messages, DeviceFactory openDevice)
    : m_messages(messages), m_openDevice(std::move(openDevice)) {
    // An empty factory falls back to the system's sound output.
    if (!m_openDevice) m_openDevice = [] { return hs::openSoundDevice(); };
}

bool CWavePlayer::open(const std::filesystem::path& path) {
    close();
    // The device is checked before the file, so a missing device reports 182 even when the file is
    // missing too.
    auto device = m_openDevice();
    if (!device) return exclaim(m_messages, kAnalogStrings.text(182)), false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return exclaim(m_messages, kAnalogStrings.text(183)), false;
    const auto layout = host::audio::readWaveFileLayout(path);
    std::vector<host::BYTE> data;
    if (layout) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(layout->dataOffset));
        data.resize(layout->dataLength);
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
        // When the file is shorter than its data chunk claims, only the bytes actually read are
        // kept.
        data.resize(static_cast<std::size_t>(in.gcount()));
    }
    // Whatever the file's format, the device gets 16-bit PCM of its rate and channels.
    m_format = layout ? host::audio::pcmFormat(layout->format.samplesPerSec, 16, layout->format.channels) : m_format;
    if (!layout || !hs::isPlayableFormat(m_format) ||
        host::audio::convertBuffer(layout->format, m_format, data, &m_pcm) != host::audio::MMSYSERR_NOERROR) {
        std::string text = hs::mciGetErrorString(hs::MCIERR_FILE_NOT_FOUND);
        // An unreadable layout reports the MCI file-not-found text. A readable file that cannot be
        // played or converted reports 197.
        exclaim(m_messages, layout ? kAnalogStrings.text(197) : text);
        return false;
    }
    // Keeps whole blocks only: with 4-byte blocks, 1003 bytes become 1000.
    m_pcm.resize(m_pcm.size() - m_pcm.size() % m_format.blockAlign);
    // A sound that is too short is padded with silence up to the device minimum, or to one block
    // if that is larger.
    if (m_pcm.size() < hs::DSBSIZE_MIN) m_pcm.resize(std::max<std::size_t>(hs::DSBSIZE_MIN, m_format.blockAlign), 0);
    // The device is kept only after success, so isOpen is true only once a file has been decoded.
    m_device = std::move(device);
    m_id = ++g_nextId;
    return true;
}

bool CWavePlayer::play(hs::SoundWindow* window) {
    if (!m_device) return false;
    hs::HRESULT error = hs::DS_OK;
    m_buffer = m_device->CreateSoundBuffer(m_format, static_cast<host::DWORD>(m_pcm.size()),
                                           hs::DSBCAPS_GETCURRENTPOSITION2 | hs::DSBCAPS_GLOBALFOCUS, &error);
    void *a1 = nullptr, *a2 = nullptr;
    host::DWORD n1 = 0, n2 = 0;
    // Locks the whole buffer so it can be filled in one go. A missing buffer or a failed lock
    // shows 182.
    if (!m_buffer || m_buffer->Lock(0, m_buffer->size(), &a1, &n1, &a2, &n2) != hs::DS_OK) {
        m_buffer.reset();
        exclaim(m_messages, kAnalogStrings.text(182));
        return false;
    }
    std::copy_n(m_pcm.begin(), n1, static_cast<host::BYTE*>(a1));
    m_buffer->Unlock(a1, n1, a2, n2);
    if (m_buffer->Play(0) != hs::DS_OK) {
        m_buffer.reset();
        return false;
    }
    // The window is set only after playback has started, so poll reports only a real playback.
    m_window = window;
    return true;
}

void CWavePlayer::poll() {
    if (!m_buffer || !m_window) return;
    host::DWORD status = 0;
    // A failed status query posts nothing, and the next poll asks again.
    if (m_buffer->GetStatus(&status) != hs::DS_OK || (status & hs::DSBSTATUS_PLAYING)) return;
    m_window->post({hs::MM_MCINOTIFY, m_id, hs::MCI_NOTIFY_SUCCESSFUL});
    // Cleared so that the completion is posted only once; playing() then turns false.
    m_window = nullptr;
}

void CWavePlayer::close() {
    if (m_buffer) m_buffer->Stop();
    m_buffer.reset();
    m_device.reset();
    m_window = nullptr;
    m_pcm.clear();
}

}  // namespace builder::audio
