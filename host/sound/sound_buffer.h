#pragma once
// The looping secondary sound buffer the player streams through, in the
// shape of the DirectSound calls it was written against: a ring of bytes in
// one PCM format that the device plays round and round while the program
// refills the part behind the play cursor.
//
// Design: LoopingBuffer (looping_buffer.h) owns the bytes, the lock areas and
// the position bookkeeping; a backend only says how many bytes the device has
// consumed since play started. Backends: ALSA, a null device whose cursor
// advances with the clock, and a file sink that also records every byte as it
// is played. openSoundDevice() picks one by the host-root setting.

#include <cstdint>
#include <memory>
#include <string>

#include "host/audio/wave_format.h"
#include "host/base/win_types.h"

namespace host::sound {

using HRESULT = std::int32_t;
inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064);
inline constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078);
inline constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096);

// Play flags and status bits.
inline constexpr DWORD DSBPLAY_LOOPING = 0x1;
inline constexpr DWORD DSBSTATUS_PLAYING = 0x1;
inline constexpr DWORD DSBSTATUS_BUFFERLOST = 0x2;
inline constexpr DWORD DSBSTATUS_LOOPING = 0x4;

// Capability flags the player asks for (accepted; volume, pan and frequency
// are never changed, so the controls are not modelled).
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;

// Smallest and largest buffer a device creates, in bytes (DirectSound's limits).
inline constexpr DWORD DSBSIZE_MIN = 4;
inline constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

class SoundBuffer {
public:
    virtual ~SoundBuffer() = default;
    // Bytes in the ring and its format.
    virtual DWORD size() const = 0;
    virtual const audio::WaveFormat& format() const = 0;

    // Moves the play cursor to `offset` (block aligned, below size()).
    // DSERR_INVALIDPARAM otherwise; DSERR_BUFFERLOST while lost.
    virtual HRESULT SetCurrentPosition(DWORD offset) = 0;
    // Starts playing from the cursor; with DSBPLAY_LOOPING round and round,
    // else until the end of the ring. DSERR_BUFFERLOST while lost.
    virtual HRESULT Play(DWORD flags) = 0;
    // Stops; the cursor stays where playing stopped. Never fails.
    virtual HRESULT Stop() = 0;
    // DSBSTATUS_* bits into *status.
    virtual HRESULT GetStatus(DWORD* status) = 0;
    // Gives a lost buffer its memory back (contents silence, cursor 0).
    virtual HRESULT Restore() = 0;
    // The play cursor, and the write cursor (the first byte that is safe to
    // write: here one device period ahead of the play cursor). Either may be null.
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    // Lends `bytes` bytes from `offset` for writing as up to two areas (the
    // second from offset 0 when the range wraps). DSERR_INVALIDPARAM for an
    // offset beyond the ring, zero or more than size() bytes, or while a lock
    // is outstanding; DSERR_BUFFERLOST while lost.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** area1, DWORD* bytes1, void** area2, DWORD* bytes2) = 0;
    // Returns the areas of the last Lock; DSERR_INVALIDPARAM when they are not those.
    virtual HRESULT Unlock(void* area1, DWORD bytes1, void* area2, DWORD bytes2) = 0;
};

class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // A looping buffer of `bytes` bytes in `format`, which must be PCM
    // (8 or 16 bits, 1 or 2 channels). nullptr with *error: DSERR_BADFORMAT,
    // DSERR_INVALIDPARAM (size), DSERR_NODRIVER (the device refused it).
    virtual std::unique_ptr<SoundBuffer> CreateSoundBuffer(const audio::WaveFormat& format, DWORD bytes,
                                                           DWORD capabilities, HRESULT* error) = 0;
    // "alsa:default", "null", "file:/path/out.wav" — what the device is.
    virtual std::string description() const = 0;
};

// Registry value under host::kHostSettingsKey that chooses the backend:
// "alsa" or "alsa:PCM-NAME" (default "alsa:default"), "null", or
// "file:PATH" (the WAV file the process's first buffer records into; its
// n-th buffer records into "<stem>-n<ext>" beside it).
inline constexpr const char* kSoundSetting = "Sound";

// The devices themselves (PCM name for ALSA, WAV path for the file sink).
std::unique_ptr<SoundDevice> openNullDevice();
std::unique_ptr<SoundDevice> openFileSink(const std::string& wavPath);
// nullptr when ALSA cannot open the PCM for playback.
std::unique_ptr<SoundDevice> openAlsaDevice(const std::string& pcmName);

// The default device (DirectSoundCreate): the host-root setting decides;
// the ALSA device it names when that opens, else ALSA's default device (a
// sound server's, where one runs), else the null device. An unreadable or
// unknown setting is taken as the default. `note` (optional) says which
// device and why; `*silent` (optional) is set when the null device stands
// in because no ALSA device opened, so the sound goes nowhere.
std::unique_ptr<SoundDevice> openSoundDevice(std::string* note = nullptr, bool* silent = nullptr);

}  // namespace host::sound
