#pragma once
// The build engine's texts, exactly as the builder shows and logs them
// (message insert syntax). 901 is this system's own: the refusal of a path
// the track table cannot hold. The texts it shares with audio extraction (108,
// 120, 136, 150) live in builder/audio/audio_strings.h.

#include "host/win/string_table.h"

namespace builder::engine {

inline constexpr host::StringEntry kEngineStringEntries[] = {
    {110, "Sunday"},
    {111, "Monday"},
    {112, "Tuesday"},
    {113, "Wednesday"},
    {114, "Thursday"},
    {115, "Friday"},
    {116, "Saturday"},
    {126, "Complete"},
    {127, "%1!d! Minutes Remaining"},
    {128, "%1!d! Seconds Remaining"},
    {129, "Caching Summary for %1!s! at %2!s!\n"},
    {130, "%1!9s! Bytes available on CD\n"},
    {131, "%1!9s! Bytes in .TWK file\n"},
    {132, "%1!9s!% Data Compression Ratio\n"},
    {134, "%1!9s! Bytes per second transferred\n\n"},
    {135, "Build delayed till %1!d!:%2!02d! on %3!s!"},
    {137, "Please insert the CD labeled %1!s! into drive %2!c!:."},
    {140, "Caching Summary for %1!s!:"},
    {141, "%1!9s! Time to perform cache\n"},
    {147, "Please insert the original audio CD into drive %1!c!."},
    {151, "%1!9s! Data Tracks Built\n"},
    {152, "%1!9s! Audio Tracks Built\n"},
    {153, "%1!9s!% Audio Compressio Ratio\n"},
    {199, "Building Track %1!d! of %2!d!"},
    {200, "Building Track %1!d! of %2!d!"},
    {201, "Data Tracks Build Complete"},
    {202, "Audio Tracks Build Complete"},
    {901, "The audio track file %1!s! does not fit an image's track table, which holds names of up to 127 "
          "characters. Choose a shorter path for the image."},
};
inline constexpr host::StringTable kEngineStrings{"solbuild", kEngineStringEntries, host::StringSyntax::Insert};
static_assert(kEngineStrings.hasUniqueIds());

inline constexpr const char* kLogFileName = "Solvane build.log";
inline constexpr const char* kProductName = "Solvane";

}  // namespace builder::engine
