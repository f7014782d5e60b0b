#pragma once
// The sound card's recording side, its mixer and the CD player (MCI CD
// audio), in the shape of the multimedia calls the builder was written
// against.
//
// Backends (chosen like the sound output, by a host-root setting):
//  - ALSA: wave-in from the capture PCM, the mixer from the card's simple
//    elements, the CD player through the kernel's CD audio commands of an
//    optical drive;
//  - a simulated card: the CD player of an image-backed source drive plays
//    the track's audio in real time (by the card's clock) into the CD input,
//    or the line input when the card has no CD input, which the wave-in
//    device records with the mixer's input volume applied. So an analog
//    capture runs end to end on a machine without sound hardware.

#include <memory>
#include <string>
#include <vector>

#include "host/audio/wave_format.h"
#include "host/sound/multimedia.h"

namespace host::sound {

// Mixer line component types (MIXERLINE_COMPONENTTYPE_*).
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_MONITOR = 3;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 0x1009;

// Mixer control types (MIXERCONTROL_CONTROLTYPE_*).
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_PEAKMETER = 0x10020001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;

struct MixerLineInfo {
    DWORD lineId = 0;
    DWORD destination = 0;      // index of the destination line this belongs to
    DWORD componentType = 0;
    DWORD channels = 0;
    DWORD sourceCount = 0;      // of a destination line
    std::string name;
};

struct MixerControlInfo {
    DWORD controlId = 0;
    DWORD controlType = 0;
    bool uniform = false;       // one value serves every channel
    DWORD multipleItems = 0;    // items of a MUX (one value each), else 0
    LONG minimum = 0;
    LONG maximum = 0;
    DWORD steps = 0;
    std::string name;
};

// An open mixer device (mixerOpen). Values are read and written per channel
// (one when `channels` is 1 or the control is uniform) and per item.
class Mixer {
public:
    virtual ~Mixer() = default;
    // mixerGetLineInfo by component type: MIXERR_INVALLINE when the card has no such line.
    virtual MMRESULT lineByComponentType(DWORD componentType, MixerLineInfo* line) = 0;
    // mixerGetLineInfo of source `index` of a destination line: MIXERR_INVALLINE past the last.
    virtual MMRESULT sourceLine(DWORD destination, DWORD index, MixerLineInfo* line) = 0;
    // mixerGetLineControls, one control by type: MIXERR_INVALCONTROL when the line has none.
    virtual MMRESULT controlByType(DWORD lineId, DWORD controlType, MixerControlInfo* control) = 0;
    // mixerGetControlDetails / mixerSetControlDetails: channels x items values
    // (items 0 counts as 1). MIXERR_INVALCONTROL for an unknown control.
    virtual MMRESULT getValues(DWORD controlId, DWORD channels, DWORD items, std::vector<LONG>* values) = 0;
    virtual MMRESULT setValues(DWORD controlId, DWORD channels, DWORD items, const std::vector<LONG>& values) = 0;
    // mixerClose; the handle is unusable afterwards.
    virtual MMRESULT close() = 0;
};

// An open wave-in device (waveInOpen). Buffers come back in the order they
// were added, each with MM_WIM_DATA posted to the owner window.
class WaveIn {
public:
    virtual ~WaveIn() = default;
    virtual MMRESULT prepareHeader(WAVEHDR* header) = 0;
    // WAVERR_STILLPLAYING while the buffer is queued.
    virtual MMRESULT unprepareHeader(WAVEHDR* header) = 0;
    // WAVERR_UNPREPARED for an unprepared buffer.
    virtual MMRESULT addBuffer(WAVEHDR* header) = 0;
    virtual MMRESULT start() = 0;
    // waveInStop: recording pauses; the buffer being filled comes back with
    // what it holds, the empty ones stay queued for start().
    virtual MMRESULT stop() = 0;
    // Stops recording and returns every queued buffer (the one being filled
    // with what it holds).
    virtual MMRESULT reset() = 0;
    // WAVERR_STILLPLAYING while buffers are queued.
    virtual MMRESULT close() = 0;
};

// An open MCI CD audio device of one drive.
class CdAudio {
public:
    virtual ~CdAudio() = default;
    virtual DWORD deviceId() const = 0;
    virtual DWORD trackCount() const = 0;
    virtual DWORD firstTrack() const = 0;
    // Plays from the start of track `from` to the start of track `to`, or to
    // the end of the disc when `to` is 0; with a window, MM_MCINOTIFY goes to
    // it when playing ends (successful), is stopped (aborted) or superseded
    // by another play. MCIERR_OUTOFRANGE for a track the disc does not have.
    virtual MCIERROR play(DWORD from, DWORD to, SoundWindow* notify) = 0;
    virtual MCIERROR stop() = 0;
    // MCI_PAUSE / MCI_RESUME: playing halts where it is and goes on from
    // there, with no notification; MCIERR_NONAPPLICABLE_FUNCTION when
    // nothing plays (pause) or nothing is paused (resume).
    virtual MCIERROR pause() = 0;
    virtual MCIERROR resume() = 0;
    virtual MCIERROR close() = 0;
};

class SoundCard {
public:
    virtual ~SoundCard() = default;
    // waveInGetNumDevs / mixerGetNumDevs.
    virtual UINT waveInDevices() = 0;
    virtual UINT mixerDevices() = 0;
    // waveInOpen(WAVE_MAPPER) in `format` with messages to `owner`:
    // MMSYSERR_ALLOCATED when another program records, WAVERR_BADFORMAT when
    // the format cannot be recorded, MMSYSERR_NODRIVER without a device.
    virtual MMRESULT openWaveIn(const audio::WaveFormat& format, SoundWindow* owner, std::unique_ptr<WaveIn>* device) = 0;
    // mixerOpen(`id`) with MM_MIXM_CONTROL_CHANGE to `owner` (may be null)
    // whenever a control changes through any handle.
    virtual MMRESULT openMixer(UINT id, SoundWindow* owner, std::unique_ptr<Mixer>* mixer) = 0;
    // MCI open of drive `letter` as CD audio: MCIERR_MUST_USE_SHAREABLE when
    // another program holds the drive unshared, MCIERR_DEVICE_NOT_READY when
    // it has no disc, MCIERR_INVALID_DEVICE_NAME when it is no CD drive.
    virtual MCIERROR openCdAudio(char letter, bool shareable, std::unique_ptr<CdAudio>* device) = 0;
    // Brings the devices up to the clock (a simulated card makes its sound
    // here; hardware runs by itself).
    virtual void poll() {}
    virtual SoundClock& clock() = 0;
    // "simulated", "alsa:default", ...
    virtual std::string describe() const = 0;
};

// Registry value under host::kHostSettingsKey that chooses the card:
// "alsa" or "alsa:CARD" (a card's control name, default "default"),
// "simulated" (real time) or "simulated:virtual" (a clock that advances
// whenever the program waits: captures run at once, for checks), "none"
// (no recording device and no mixer). Missing: ALSA when a card exists,
// else the simulated card.
inline constexpr const char* kSoundCardSetting = "SoundCard";

// The process's card, made on first use from the setting; `note` (optional)
// says which card and why.
std::shared_ptr<SoundCard> soundCard(std::string* note = nullptr);
// Replaces the process's card (tests); nullptr returns to the setting.
void setSoundCard(std::shared_ptr<SoundCard> card);

// The backends themselves. openAlsaCard gives nullptr when no card opens.
std::shared_ptr<SoundCard> openAlsaCard(const std::string& card);
std::shared_ptr<SoundCard> openNoCard();

}  // namespace host::sound
