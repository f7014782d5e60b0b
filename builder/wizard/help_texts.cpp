/*
 * Maps a wizard page's help context number to a fixed help text by a linear search of a constant
 * table. An unknown context yields an empty view.
 */
#include "builder/wizard/help_texts.h"

namespace builder::wizard {

namespace {

// One help context number paired with its text.
struct HelpEntry {
    int context;
    std::string_view text;
};

// The context numbers are not contiguous: 2001 to 2006, then 2038 and 2039. The texts are string
// literals, so the views returned stay valid for the whole program.
constexpr HelpEntry kHelp[] = {
    {2001, "The image builder copies CDs into image files (.TWK) that Solvane's virtual drives can hold. "
           "Choose Next to pick the CD to copy."},
    {2002, "Choose the CD-ROM drive that holds the disc to copy. Rescan looks for drives and discs again. "
           "The binary search method finds the exact end of every track; it takes longer but copies discs "
           "whose last sectors cannot be read."},
    {2003, "Type where the image goes, or choose Browse. A name without a drive goes to the drive chosen in "
           "the list. With \"Automatically make Folder\" the image gets a folder of its own name."},
    {2004, "Give the image a description and choose whether its data tracks and its audio tracks are copied."},
    {2005, "The images listed are built in order when you choose Finish. Add a CD, or modify or remove the "
           "one selected."},
    {2006, "Choose whether a summary is shown and a log entry written after each image, whether the build "
           "runs at a lower priority, and when it starts."},
    {2038, "Compressed data tracks take less room. Estimate compresses samples of the disc to show the size "
           "to expect. With \"Ask to ignore read errors\" an unreadable block can be skipped with zeros."},
    {2039, "Choose how audio tracks are copied: Digital reads them from the disc, Analog records what the "
           "drive plays through the sound card. Change Wav Fmt picks the format of the WAV files; Test "
           "Recording Fmt records a track with these settings to listen to."},
};

}  // namespace

std::string_view HelpText(int context) {
    // The first entry with a matching context wins, so a duplicate context later in the table
    // could never be returned.
    for (const HelpEntry& entry : kHelp)
        if (entry.context == context) return entry.text;
    // An empty view, which the header promises for an unknown context.
    return {};
}

}  // namespace builder::wizard
