#pragma once
// Disc analysis for a build job: track list, disc kind and track ends, and
// the sizes and tests the wizard shows.

#include <cstdint>
#include <string_view>

#include "builder/cd/cd_access.h"

namespace builder::cd {

enum class AnalysisResult {
    Done,          // the description is filled
    Cancel,        // no table of contents: the wizard ends as Cancel does
    BackToSource,  // No to the XA question: the destination page returns to the source page
};

// Fills `disc` (drive number and binary search option set by the caller)
// from the disc in its drive. Messages go through access.messages(); the
// size field, box 107 and the wait cursor through `progress`.
AnalysisResult AnalyseDisc(CdAccess& access, DiscDescription& disc, AnalysisProgress& progress);

// end - start + 1 over the data tracks (when `data`) and audio tracks (when `audio`).
std::uint32_t SelectedSectors(const DiscDescription& disc, bool data, bool audio);
// The same in bytes: audio tracks 2352 a sector; data tracks 2352 on a
// CD-Extra disc and for the second and later tracks of a CD-i Bridge disc,
// else 2048. A 32-bit sum, as the wizard keeps it.
std::uint32_t SelectedBytes(const DiscDescription& disc, bool data, bool audio);
// Whether a track that ends at `end` before its table-of-contents end
// `tocEnd` ends its session there: an audio track followed by a data track
// (CD-Extra), whose table-of-contents end takes in the gap between the
// sessions (lead-out, lead-in and pregap), which holds nothing a build could lose.
bool EndsAtSessionGap(bool audioThenData, std::uint32_t tocEnd, std::uint32_t end);
bool HasDataTrack(const DiscDescription& disc);
bool HasAudioTrack(const DiscDescription& disc);

// Free bytes on the volume holding `path` ("C:\IMAGES\X.TWK",
// "\\SERVER\SHARE\DIR\X.TWK"): the bytes this user can write there (the
// file system's reserve for its administrator not counted); 0 when it
// cannot be found. Every page of the wizard shows this figure.
std::uint64_t FreeBytes(std::string_view path);

}  // namespace builder::cd
