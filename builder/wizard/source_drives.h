#pragma once
// The source page's drive list: the CD-ROM drives of the drive map that hold
// a disc (image-backed drives of `solhost drive add` among them), never the
// virtual drives of this system; and what Next takes from the chosen entry.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builder/engine/build_job.h"
#include "host/win/message_box.h"

namespace builder::wizard {

// The drive list's last item: a disc image file read as if it sat in a drive.
inline constexpr const char* kImageFileItem = "Image file\u2026";
// The file types its file dialog offers.
inline constexpr const char* kImageFileFilter = "Disc images (*.cue *.iso *.CUE *.ISO);;All files (*)";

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

// "Image file…" chose `image`: it becomes a source drive of this process
// (builder/cd/image_drives.h) and the drives are scanned again. The new list
// and the index of the image's entry; nullopt with *error naming the file
// when it cannot be read as a disc.
struct ImageSourceChoice {
    std::vector<SourceEntry> entries;
    int selected = -1;
};
std::optional<ImageSourceChoice> ChooseImageFile(const std::filesystem::path& image, std::string* error);

// The entry to select: the one of the job's drive ("(G:)" in its text), else
// the first; -1 for an empty list.
int SourceSelection(const std::vector<SourceEntry>& entries, const engine::BuildJob& job);

// Next on the source page with the chosen entry's text: the drive letter is
// the third character from the end, the label the text without its last
// five characters. A different drive clears the container path and sets
// build data and build audio again. The binary search option is taken as given.
void ApplySource(engine::BuildJob& job, const std::string& text, bool binarySearch);

}  // namespace builder::wizard
