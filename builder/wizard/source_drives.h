#pragma once
// The source page's drive list: the CD-ROM drives of the drive map that hold
// a disc (image-backed drives of `solhost drive add` among them), never the
// virtual drives of this system; and what Next takes from the chosen entry.

#include <optional>
#include <string>
#include <vector>

#include "builder/engine/build_job.h"
#include "host/win/message_box.h"

namespace builder::wizard {

// One entry: "LABEL (G:)".
struct SourceEntry {
    char letter = 0;
    std::string label;
    std::string text;
};

struct SourceScan {
    std::vector<SourceEntry> entries;
    bool anyCdDrive = false;  // a CD-ROM drive exists, with or without a disc
};

// Every drive letter in letter order that is a CD-ROM drive, not one of the
// virtual drives, and whose free space can be read (a disc is there).
SourceScan ScanSourceDrives();

// Scans until a drive with a disc is there: with CD-ROM drives but no disc,
// message 139 with Retry and Cancel; without any CD-ROM drive, message 138
// with Retry and Cancel. Nothing when Cancel was chosen (the wizard ends).
std::optional<std::vector<SourceEntry>> ChooseSourceDrives(host::MessageBoxPort& messages);

// The entry to select: the one of the job's drive ("(G:)" in its text), else
// the first; -1 for an empty list.
int SourceSelection(const std::vector<SourceEntry>& entries, const engine::BuildJob& job);

// Next on the source page with the chosen entry's text: the drive letter is
// the third character from the end, the label the text without its last
// five characters. A different drive clears the container path and sets
// build data and build audio again. The binary search option is taken as given.
void ApplySource(engine::BuildJob& job, const std::string& text, bool binarySearch);

}  // namespace builder::wizard
