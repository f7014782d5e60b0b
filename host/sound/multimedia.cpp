/*
 * Supplies the error texts, the two clocks and the message queue that devices post into.
 * SteadySoundClock reads real monotonic time and really sleeps. ManualSoundClock moves only when
 * advanced, and its mutex lets the device side read it while a test thread advances it.
 * SoundWindow collects messages from any thread under its mutex and hands them to handle() one by
 * one when the owning thread dispatches. forget removes messages whose header is going away.
 */
#include "host/sound/multimedia.h"

#include <algorithm>
#include <thread>

namespace host::sound {

std::string mciGetErrorString(MCIERROR error) {
    switch (error) {
    case MCIERR_INVALID_DEVICE_ID: return "Invalid device ID. Use the ID given to the device when the device was opened.";
    case MCIERR_HARDWARE: return "There is a problem with your media device. Make sure it is working correctly or contact the device manufacturer.";
    case MCIERR_INVALID_DEVICE_NAME: return "The specified device is not open or is not recognized by MCI.";
    case MCIERR_FILE_NOT_FOUND: return "Cannot find the specified file. Make sure the path and filename are correct.";
    case MCIERR_DEVICE_NOT_READY: return "The device is not ready.";
    case MCIERR_OUTOFRANGE: return "The specified parameter is out of range for the specified command.";
    case MCIERR_NONAPPLICABLE_FUNCTION: return "The specified MCI command sequence cannot be performed in the given order. Correct the command sequence; then try again.";
    case MCIERR_MUST_USE_SHAREABLE: return "The device is already in use by another application. To share this device, use the 'shareable' parameter with each 'open' command.";
    // Unknown codes give an empty string rather than a generic text, so callers can tell them
    // apart.
    default: return {};
    }
}

std::string waveGetErrorText(MMRESULT error) {
    switch (error) {
    case MMSYSERR_ERROR: return "Undefined external error.";
    case MMSYSERR_BADDEVICEID: return "A device ID has been used that is out of range for your system.";
    case MMSYSERR_ALLOCATED: return "The specified device is already in use.  Wait until it is free, and then try again.";
    case MMSYSERR_INVALHANDLE: return "The specified device handle is invalid.";
    case MMSYSERR_NODRIVER: return "There is no driver installed on your system.";
    case MMSYSERR_NOMEM: return "There is not enough memory available for this task.  Quit one or more applications to increase available memory, and then try again.";
    case MMSYSERR_INVALPARAM: return "An invalid parameter was passed to a system function.";
    case WAVERR_BADFORMAT: return "The specified format is not supported or cannot be translated.  Use the Capabilities function to determine the supported formats.";
    case WAVERR_STILLPLAYING: return "Cannot perform this operation while media data is still playing.  Reset the device, or wait until the data is finished playing.";
    case WAVERR_UNPREPARED: return "The wave header was not prepared.  Use the Prepare function to prepare the header, and then try again.";
    default: return {};
    }
}

std::chrono::nanoseconds SteadySoundClock::now() {
    // Nanoseconds since the steady clock's epoch; only differences between readings are
    // meaningful.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadySoundClock::sleep(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

std::chrono::nanoseconds ManualSoundClock::now() {
    std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualSoundClock::advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(m_mutex);
    // Time moves forward only by what the caller adds; sleeping on this clock calls here.
    m_now += duration;
}

void SoundWindow::post(const SoundMessage& message) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(message);
}

std::size_t SoundWindow::dispatch() {
    std::size_t handled = 0;
    for (;;) {
        SoundMessage message;
        {
            std::lock_guard lock(m_mutex);
            // Returns only when the queue is empty, so messages posted by handlers during this
            // dispatch are handled in the same call.
            if (m_queue.empty()) return handled;
            message = m_queue.front();
            m_queue.pop_front();
        }
        // Handled after the lock is released, so a handler may post, send or forget without
        // deadlocking on the queue's mutex.
        handle(message);
        ++handled;
    }
}

void SoundWindow::forget(const WAVEHDR* header) {
    std::lock_guard lock(m_mutex);
    // Removes every queued message carrying this header, whatever its message number.
    std::erase_if(m_queue, [header](const SoundMessage& m) { return m.header == header; });
}

}  // namespace host::sound
