#pragma once
// CMixer: the sound card's mixer as an analog build and the analog test use
// it: the output line (speakers, else monitor), the wave-out line, the
// wave-in line and its input source (compact disc, else line), the input
// multiplexer whose selection is saved at open and put back at close, the
// volume and mute controls, the peak meter, and the job's three levels.
//
// Also the preparation of the recording source that the CD player does
// before it opens: route the drive's analog output to the recording input
// for good (PrepareRecordingSource).

#include <memory>
#include <optional>
#include <vector>

#include "host/win/message_box.h"
#include "host/sound/sound_card.h"

namespace builder::audio {

using host::DWORD;
using host::LONG;

// The job's levels (0..65535; 0: not loaded yet) and where they live.
struct MixerLevels {
    DWORD waveOut = 0;  // "WaveFade"
    DWORD cdInput = 0;  // "CDFade"
    DWORD master = 0;   // "PlayFade"
};
inline constexpr const char* kWaveFadeValue = "WaveFade";
inline constexpr const char* kCdFadeValue = "CDFade";
inline constexpr const char* kPlayFadeValue = "PlayFade";
inline constexpr DWORD kDefaultFade = 0xFFFF;

// A volume or mute control: its identifier and step count (0 id: none).
struct MixerControlRef {
    DWORD id = 0;
    DWORD steps = 0;
    explicit operator bool() const { return id != 0; }
};

// Levels of both displays from one peak meter reading.
struct PeakLevels {
    LONG left = 0;
    LONG right = 0;
};

// Routes the source drives' analog output to the recording input: unmutes
// the output's compact disc (else auxiliary) source and selects the wave-in
// line's compact disc or auxiliary source alone in its multiplexer. Shows
// 171, 172 or 173 (exclamation icon) when it cannot; never undone.
void PrepareRecordingSource(host::sound::SoundCard& card, host::MessageBoxPort& messages);

class CMixer {
public:
    CMixer(host::MessageBoxPort& messages, std::shared_ptr<host::sound::SoundCard> card);
    ~CMixer();

    // Opens mixer 0 with change messages to `window` (may be null), finds the
    // lines and selects the input source alone, saving the selection it
    // replaces. False after 171, 172 or 173.
    bool open(host::sound::SoundWindow* window);
    // Puts the saved selection back and closes; 174 when closing fails.
    bool close();
    bool isOpen() const { return m_mixer != nullptr; }

    // The controls (id 0 when the line has none).
    MixerControlRef waveOutVolume();
    MixerControlRef outputVolume();
    MixerControlRef inputVolume();
    MixerControlRef waveOutMute();
    // True when the output line is the speakers line (the master slider's switch).
    bool outputIsSpeakers() const { return m_speakers; }

    // One channel's value of a control; nothing on failure.
    std::optional<LONG> get(DWORD control);
    bool set(DWORD control, LONG value);

    // Finds the wave-in line's peak meter, else the input source's. False without one.
    bool findPeakMeter();
    // The displays' levels from the meter (findPeakMeter first).
    PeakLevels readPeakMeter();

    // Sets the wave-out, input and master volumes from `levels`, reading a
    // level of 0 from the registry (default 0xFFFF) into `levels` first.
    void applyJobLevels(MixerLevels& levels);

private:
    MixerControlRef controlOf(DWORD line, DWORD type);
    bool findLines();
    void selectInput();

    host::MessageBoxPort& m_messages;
    std::shared_ptr<host::sound::SoundCard> m_card;
    std::unique_ptr<host::sound::Mixer> m_mixer;
    bool m_speakers = false;
    host::sound::MixerLineInfo m_output, m_waveOut, m_waveIn, m_input;
    bool m_hasWaveOut = false;
    host::sound::MixerControlInfo m_mux;
    DWORD m_muxIndex = 0;
    std::optional<std::vector<LONG>> m_saved;
    host::sound::MixerControlInfo m_meter;
    DWORD m_meterChannels = 0;
    bool m_meterSigned = false;
    LONG m_meterRange = 0;
};

}  // namespace builder::audio
