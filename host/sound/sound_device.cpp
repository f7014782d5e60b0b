#include <alsa/asoundlib.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "host/registry/registry.h"
#include "host/sound/alsa_buffer.h"
#include "host/sound/clocked_buffer.h"
#include "host/sound/sound_buffer.h"
#include "host/registry/system.h"

namespace host::sound {

namespace {

// Buffers the file sinks of this process have made (a device is opened per playback).
std::atomic<unsigned> g_recordings{0};

// Checks what every device checks before making a buffer.
bool checkRequest(const audio::WaveFormat& format, DWORD bytes, HRESULT* error) {
    HRESULT e = DS_OK;
    if (!isPlayableFormat(format)) e = DSERR_BADFORMAT;
    else if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX || bytes % format.blockAlign != 0) e = DSERR_INVALIDPARAM;
    if (error) *error = e;
    return e == DS_OK;
}

class NullDevice : public SoundDevice {
public:
    std::unique_ptr<SoundBuffer> CreateSoundBuffer(const audio::WaveFormat& format, DWORD bytes, DWORD,
                                                   HRESULT* error) override {
        if (!checkRequest(format, bytes, error)) return nullptr;
        return std::make_unique<ClockedBuffer>(format, bytes);
    }
    std::string description() const override { return "null"; }
};

class FileSink : public SoundDevice {
public:
    explicit FileSink(std::filesystem::path path) : m_path(std::move(path)) {}
    std::unique_ptr<SoundBuffer> CreateSoundBuffer(const audio::WaveFormat& format, DWORD bytes, DWORD,
                                                   HRESULT* error) override {
        if (!checkRequest(format, bytes, error)) return nullptr;
        auto buffer = std::make_unique<RecordingBuffer>(format, bytes, recordingPath(++g_recordings));
        if (!buffer->ok()) {
            if (error) *error = DSERR_NODRIVER;
            return nullptr;
        }
        return buffer;
    }
    std::string description() const override { return "file:" + m_path.string(); }

    // Buffer 1 records into the path itself, buffer n into "<stem>-n<ext>",
    // so every playback of a run keeps its own recording.
    std::filesystem::path recordingPath(unsigned n) const {
        if (n == 1) return m_path;
        auto path = m_path;
        path.replace_filename(m_path.stem().string() + "-" + std::to_string(n) + m_path.extension().string());
        return path;
    }

private:
    std::filesystem::path m_path;

};

class AlsaDevice : public SoundDevice {
public:
    explicit AlsaDevice(std::string pcm) : m_pcm(std::move(pcm)) {}
    std::unique_ptr<SoundBuffer> CreateSoundBuffer(const audio::WaveFormat& format, DWORD bytes, DWORD,
                                                   HRESULT* error) override {
        if (!checkRequest(format, bytes, error)) return nullptr;
        auto buffer = std::make_unique<AlsaBuffer>(format, bytes, m_pcm);
        if (!buffer->ok()) {
            if (error) *error = DSERR_NODRIVER;
            return nullptr;
        }
        return buffer;
    }
    std::string description() const override { return "alsa:" + m_pcm; }

private:
    std::string m_pcm;
};

// ALSA prints its configuration errors to stderr; a missing card is an
// expected case here (the caller falls back to the null device and says so).
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::unique_ptr<SoundDevice> openNullDevice() { return std::make_unique<NullDevice>(); }

std::unique_ptr<SoundDevice> openFileSink(const std::string& wavPath) { return std::make_unique<FileSink>(wavPath); }

std::unique_ptr<SoundDevice> openAlsaDevice(const std::string& pcmName) {
    // The device must open now; buffers reopen it in their own format.
    snd_lib_error_set_handler(quietAlsa);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    snd_pcm_close(pcm);
    return std::make_unique<AlsaDevice>(pcmName);
}

std::unique_ptr<SoundDevice> openSoundDevice(std::string* note, bool* silent) {
    if (note) note->clear();
    if (silent) *silent = false;
    std::string setting = "alsa";
    if (auto key = RegKey::open(HKEY_LOCAL_MACHINE, kHostSettingsKey)) {
        if (auto value = key.string(kSoundSetting)) setting = *value;
    }
    if (setting == "null") {
        if (note) *note = "sound goes to the null device";
        return openNullDevice();
    }
    if (setting.rfind("file:", 0) == 0 && setting.size() > 5) {
        if (note) *note = "sound is recorded into " + setting.substr(5);
        return openFileSink(setting.substr(5));
    }
    const std::string pcm = setting.rfind("alsa:", 0) == 0 && setting.size() > 5 ? setting.substr(5) : "default";
    std::string said;
    if (setting != "alsa" && setting.rfind("alsa:", 0) != 0) said = "unknown Sound setting \"" + setting + "\"; ";
    // ALSA's default device is where a sound server (PipeWire, PulseAudio)
    // takes the sound, so it is tried before giving up on a named one.
    for (const std::string& name : pcm == "default" ? std::vector<std::string>{pcm} : std::vector<std::string>{pcm, "default"}) {
        if (auto device = openAlsaDevice(name)) {
            if (note) *note = said + (name == pcm ? "" : "ALSA device " + pcm + " cannot be opened; ") +
                              "sound goes to ALSA device " + name;
            return device;
        }
    }
    if (note)
        *note = said + "ALSA device " + pcm + " cannot be opened" +
                (pcm == "default" ? "" : ", nor can ALSA's default device") +
                " (no sound card, and no sound server such as PipeWire or PulseAudio); sound goes to the null device";
    if (silent) *silent = true;
    return openNullDevice();
}

}  // namespace host::sound
