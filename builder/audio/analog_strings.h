#pragma once
// The image builder's texts for analog capture, the mixer and the test
// dialogues' player, exactly as the builder shows them (message insert syntax).

#include "host/win/string_table.h"
#include "host/base/win_types.h"

namespace builder::audio {

inline constexpr host::StringEntry kAnalogStringEntries[] = {
    {108, "Unable to open file, %1!s!."},
    {136, "Error writing to file: %1!s!."},
    {171, "No mixer device in this system."},
    {172, "Cannot open Mixer device."},
    {173, "Unknown Sound Card"},
    {174, "Error closing Mixer device"},
    {177, "CD Device is in use by another application.\nClose the other application."},
    {178, "Another application (e.g. Sound recorder) is using recording input.\nClose other applicaiton."},
    {182, "No WAVE data output device,\nError playing wave data."},
    {183, "No WAVE File found,  Cannot play."},
    {195, "Error writing temporary file.(%1!d!)"},
    {196, "No sound recording device.\nCannot capture audio by analog method."},
    {197, "Internal error\nRestart system."},
    {198, "Lack of memory.\nRestart system or close other applications."},
    {222, "Error opening drive %1!c! as CD Player.  Check to make sure\nthat the drive %1!c! is selected to play CD "
          "MUSIC in:\n\nControl Panel->Multimedia->CD Music."},
};
inline constexpr host::StringTable kAnalogStrings{"solbuild", kAnalogStringEntries, host::StringSyntax::Insert};
static_assert(kAnalogStrings.hasUniqueIds());

// The message a recorder sends its owner when a capture failed or was cancelled.
inline constexpr host::UINT kCaptureAbortedMessage = 0x7E8;

}  // namespace builder::audio
