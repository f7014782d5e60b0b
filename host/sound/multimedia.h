#pragma once
// The multimedia system's vocabulary that the recorder, the mixer and the
// CD player speak: result codes, message numbers, the wave-in header, the
// clock the devices run by, and the window that receives device messages.
//
// Devices never call into the program: like the system's window callbacks,
// they post a message to the owner's SoundWindow, and the owner handles it
// on its own thread when it dispatches. A simulated device produces its data
// when its card is polled (SoundCard::poll), so whoever waits for a device
// polls the card and dispatches the window in one loop.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "host/base/win_types.h"

namespace host::sound {

using MMRESULT = UINT;
using MCIERROR = DWORD;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;
inline constexpr MMRESULT MIXERR_INVALLINE = 1024;
inline constexpr MMRESULT MIXERR_INVALCONTROL = 1025;

inline constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = 257;
inline constexpr MCIERROR MCIERR_HARDWARE = 262;
inline constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = 263;
inline constexpr MCIERROR MCIERR_DEVICE_NOT_READY = 276;
inline constexpr MCIERROR MCIERR_OUTOFRANGE = 282;
inline constexpr MCIERROR MCIERR_MUST_USE_SHAREABLE = 291;
inline constexpr MCIERROR MCIERR_FILE_NOT_FOUND = 275;
inline constexpr MCIERROR MCIERR_NONAPPLICABLE_FUNCTION = 302;

// mciGetErrorString: the text of an MCI error; empty for an unknown code.
std::string mciGetErrorString(MCIERROR error);
// waveOutGetErrorText (also used for wave-in calls): empty for an unknown code.
std::string waveGetErrorText(MMRESULT error);

// Window messages of the multimedia devices.
inline constexpr UINT MM_MCINOTIFY = 0x3B9;
inline constexpr UINT MM_WIM_DATA = 0x3C0;
inline constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x3D1;

// MM_MCINOTIFY flags.
inline constexpr DWORD MCI_NOTIFY_SUCCESSFUL = 1;
inline constexpr DWORD MCI_NOTIFY_SUPERSEDED = 2;
inline constexpr DWORD MCI_NOTIFY_ABORTED = 4;
inline constexpr DWORD MCI_NOTIFY_FAILURE = 8;

// Wave header flags.
inline constexpr DWORD WHDR_DONE = 0x1;
inline constexpr DWORD WHDR_PREPARED = 0x2;
inline constexpr DWORD WHDR_INQUEUE = 0x10;

// One buffer of a wave-in device (WAVEHDR): the program owns the bytes.
struct WAVEHDR {
    BYTE* lpData = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwBytesRecorded = 0;
    std::uintptr_t dwUser = 0;
    DWORD dwFlags = 0;
};

// A device message: MM_WIM_DATA carries the header, MM_MCINOTIFY the flags
// and the device, MM_MIXM_CONTROL_CHANGE the control; other messages (the
// programs' own, such as the recorder's 0x7E8) carry what they define.
struct SoundMessage {
    UINT message = 0;
    DWORD device = 0;
    DWORD flags = 0;
    WAVEHDR* header = nullptr;
    DWORD control = 0;
};

// The time the devices run by. Sleeping on a ManualSoundClock advances it
// at once, so tests and batch checks run a capture as fast as the machine
// allows and always with the same result.
class SoundClock {
public:
    virtual ~SoundClock() = default;
    virtual std::chrono::nanoseconds now() = 0;
    virtual void sleep(std::chrono::nanoseconds duration) = 0;
};

class SteadySoundClock : public SoundClock {
public:
    std::chrono::nanoseconds now() override;
    void sleep(std::chrono::nanoseconds duration) override;
};

class ManualSoundClock : public SoundClock {
public:
    std::chrono::nanoseconds now() override;
    void sleep(std::chrono::nanoseconds duration) override { advance(duration); }
    void advance(std::chrono::nanoseconds duration);

private:
    std::mutex m_mutex;
    std::chrono::nanoseconds m_now{0};
};

// A window as the devices see it: a queue of posted messages (safe from any
// thread) that the owner's thread handles in order.
class SoundWindow {
public:
    virtual ~SoundWindow() = default;
    // PostMessage: queued, handled at the next dispatch.
    void post(const SoundMessage& message);
    // SendMessage: handled at once on the caller's thread.
    void send(const SoundMessage& message) { handle(message); }
    // Handles the queued messages (also those posted meanwhile); the count.
    std::size_t dispatch();
    // Drops the queued messages for `header` (its buffer is going away).
    void forget(const WAVEHDR* header);

protected:
    virtual void handle(const SoundMessage& message) = 0;

private:
    std::mutex m_mutex;
    std::deque<SoundMessage> m_queue;
};

}  // namespace host::sound
