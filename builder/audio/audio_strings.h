#pragma once
// The image builder's texts for audio conversion and extraction, exactly as
// the builder shows them (message insert syntax).

#include "host/win/string_table.h"

namespace builder::audio {

inline constexpr host::StringEntry kAudioStringEntries[] = {
    {108, "Unable to open file, %1!s!."},
    {120, "Error reading from drive %1!c!:."},
    {125, "Click OK to confirm cancelling the cache operation."},
    {136, "Error writing to file: %1!s!."},
    {148, "Fatal ACM error %1!s! returned %2!d!"},
    {149, "Cannot convert audio to requested format."},
    {150, "Error, cannot read audio data."},
    {220, "Converting PCM data to %1!s!"},
    {221, "Total converted: %1!d!%%"},
};
inline constexpr host::StringTable kAudioStrings{"solbuild", kAudioStringEntries,
                                                 host::StringSyntax::Insert};
static_assert(kAudioStrings.hasUniqueIds());

// Caption of the builder's message boxes.
inline constexpr const char* kBuilderCaption = "solbuild";

}  // namespace builder::audio
