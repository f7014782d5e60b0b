#pragma once
// The sound device each playback opens (DirectSoundCreate), and the one
// notice per run that the sound goes nowhere: when no ALSA device opens (no
// sound card, no sound server), the null device plays the tracks silently and
// the person is told so and why, once, through the message port (a box on a
// desktop, the terminal and the session's log otherwise). Playback goes on:
// the positions still reach the drive, as with a muted card.

#include <functional>
#include <memory>
#include <string>

#include "host/sound/sound_buffer.h"
#include "host/win/message_box.h"
#include "player/playback.h"

namespace player {

// How a device is opened: `note` says which and why, `silent` whether it is a stand-in that plays nowhere.
using SoundDeviceOpen = std::function<std::unique_ptr<host::sound::SoundDevice>(std::string* note, bool* silent)>;

// A SoundOpener for the playbacks that tells `messages` (may be null) the
// first time `open` (default: host::sound::openSoundDevice) gives a silent device.
SoundOpener soundOpenerTellingOnce(host::MessageBoxPort* messages, SoundDeviceOpen open = {});

}  // namespace player
