/*
 * Wraps a sound-device opener so that a device opened silent shows the no-sound warning once,
 * shared by all copies of the returned opener.
 */
#include "player/sound_notice.h"

#include <atomic>

#include "player/strings.h"

namespace player {

SoundOpener soundOpenerTellingOnce(host::MessageBoxPort* messages, SoundDeviceOpen open) {
    if (!open) open = [](std::string* note, bool* silent) { return host::sound::openSoundDevice(note, silent); };
    auto told = std::make_shared<std::atomic<bool>>(false);
    return [messages, open = std::move(open), told] {
        std::string note;
        bool silent = false;
        auto device = open(&note, &silent);
        // The flag is set only when a message is shown, so with no message port it stays unset.
        if (device && silent && messages && !told->exchange(true))
            messages->show(kStrings.format(IDS_NO_SOUND_DEVICE, {kPlayerTitle, note}), kPlayerTitle,
                           host::MB_OK | host::MB_ICONWARNING);
        return device;
    };
}

}  // namespace player
