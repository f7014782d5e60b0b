#pragma once
// The image builder's texts of CD access and disc analysis, exactly as shown.

#include "host/win/string_table.h"

namespace builder::cd {

// 900 is this system's own: the refusal of discs the 70-entry track table
// cannot hold.
inline constexpr host::StringEntry kCdStringEntries[] = {
    {142, "Unable to obtain information on the operating system's version."},
    {154, "Size of CD-ROM"},
    {155, "Sizing Tracks...."},
    {156, "Error, Can't get TOC Information"},
    {203, "Many NT machines cannot reliably read XA sectors from %1 discs.  Do you wish to proceed?"},
    {900, "This CD has %1!d! tracks. An image can hold at most 70 tracks, so this CD cannot be imaged."},
};
inline constexpr host::StringTable kCdStrings{"solbuild", kCdStringEntries, host::StringSyntax::Insert};
static_assert(kCdStrings.hasUniqueIds());

inline constexpr const char* kBuilderCaption = "solbuild";
// Dialog 107's text and the size field's track counter (a printf format).
inline constexpr const char* kSizingBoxText = "Calculating CD track sizes\nPlease wait...";
inline constexpr const char* kTrackCounterFormat = "Track %d/%d";

}  // namespace builder::cd
