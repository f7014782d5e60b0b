#pragma once
// The texts of the audio options page and its test dialogues, exactly as
// the builder shows them (message insert syntax).

#include "host/win/string_table.h"

namespace builder::gui {

inline constexpr host::StringEntry kAudioPageStringEntries[] = {
    {179, "Stop"},
    {180, "Record"},
    {181, "Play"},
    {188, "Track %1!02d!"},
    {213, "%1!s! - Audio Tracks Image Options"},
    {215, "%1!s! - Analog Extraction Output Level Test"},
    {216, "%1!s! - Digital Audio Extraction Test"},
};
inline constexpr host::StringTable kAudioPageStrings{"solbuild", kAudioPageStringEntries, host::StringSyntax::Insert};
static_assert(kAudioPageStrings.hasUniqueIds());

inline constexpr const char* kProductTitle = "Solvane";

}  // namespace builder::gui
