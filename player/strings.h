/*
 * Holds the player's message texts under numeric ids, with %1!s! and %2!s! inserts that are filled
 * from the format call's arguments in order. The static_assert stops the build if two entries
 * share an id.
 */
#pragma once
// The player's string table.

#include "host/win/string_table.h"

namespace player {

inline constexpr unsigned IDS_CANNOT_CONVERT = 107;
inline constexpr unsigned IDS_CLOSE_PLAYER = 109;
inline constexpr unsigned IDS_NO_SOUND_DEVICE = 110;

inline constexpr host::StringEntry kStringEntries[] = {
    {IDS_CANNOT_CONVERT, "The %1!s! is unable to convert the .WAV file to PCM format."},
    {IDS_CLOSE_PLAYER,
     "You have chosen to close %1!s!.\n\nYou will be unable to play the audio tracks of Solvanes, and the icon will "
     "be removed from the tool tray.\n\nStop %1!s! now?"},
    {IDS_NO_SOUND_DEVICE,
     "%1!s! finds no sound device, so the audio tracks play without sound.\n\n%2!s!.\n\nConnect a sound card or "
     "start the sound server (PipeWire or PulseAudio), then play the track again."},
};
inline constexpr host::StringTable kStrings{"solplay", kStringEntries, host::StringSyntax::Insert};
static_assert(kStrings.hasUniqueIds());

// Used as the caption of the player's message boxes and as the first insert of its messages; it is
// the same text as the table's name.
inline constexpr const char* kPlayerTitle = "solplay";

}  // namespace player
