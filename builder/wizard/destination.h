#pragma once
// The destination page's checks: what Next does with the typed container
// path, over the host layer's drive map and files. No window is involved, so
// the wizard's page and batch builds share it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/engine/build_job.h"
#include "host/win/message_box.h"

namespace builder::wizard {

// The outcome of Next: the container's final DOS path, or the message that
// keeps the page open (its id and text; shown with the information icon).
struct DestinationResult {
    std::string path;  // also set when the folder is refused (145, 146)
    unsigned messageId = 0;
    std::string message;
    // The image's own folder (create folder on) was made by this check.
    bool madeFolder = false;
    bool ok() const { return messageId == 0; }
};

// The drive list of the page: every letter of the map that is neither a
// CD-ROM nor a removable drive, accepts a temporary file in its root and
// reports its free space; in letter order. Empty: message 119.
std::vector<char> DestinationDrives();

// True when drive `letter` accepts a file: a temporary file ("tmp" prefix)
// can be created in its root; it is removed again.
bool DriveAcceptsFile(char letter);

// Next of the destination page for the typed `text`, with `chosenDrive`
// selected in the drive list and the job's create-folder setting:
//  - blanks around the text are dropped;
//  - ":" together with "\\" is message 204;
//  - a drive letter ("X:\..." or "X:NAME", taken from the root) must name a
//    drive that is neither a CD-ROM nor removable (205) and accepts a file
//    (206); a ":" anywhere else is 205;
//  - a bare name (neither "X:\" nor "\\") goes to the root of chosenDrive
//    (0 when the drive list is empty: message 119);
//  - ".TWK" is appended unless the upper-cased path holds ".TWK";
//  - the folder before the last backslash must exist (145) and be a folder
//    (146), unless it is a drive root or the path is UNC;
//  - the names the build writes must fit: the image's path at most 259
//    characters, and every file name the build writes in the folder (the
//    temporaries, the audio tracks' "_99.WAV" files among them) within the
//    longest name the folder's file system holds: else message 904 with the
//    longest name (".TWK" included) that would do;
//  - with `job` (a multi-track disc), every audio track's file name must fit
//    the track table (message 901);
//  - with createFolder, the path minus its last four characters is created
//    as a folder (146 when that fails) and the container goes into it under
//    its own name.
// Creates at most that folder, and only once every check has passed; the
// container itself is never touched.
DestinationResult CheckDestination(std::string_view text, char chosenDrive, bool createFolder,
                                   const engine::BuildJob* job = nullptr);

// Next's last question: when the build of `job` (its container path set)
// would replace files that exist (engine::ExistingTargets), one Yes/No box
// (message 902) names them all. True when nothing exists or Yes was chosen;
// no file is touched.
bool ConfirmReplace(const engine::BuildJob& job, host::MessageBoxPort& messages);

// Next's check against the other jobs queued in this session, before the
// replacement question: the first file the build of `job` (its container
// path set) writes that another queued job writes too (engine::QueuedTarget,
// the batch's rule; `self` is the job's own place in `queue`), refused with
// message 903 naming it. ok() (with `job`'s path) when none is shared.
DestinationResult CheckQueuedTargets(const engine::BuildJob& job, const engine::JobQueue& queue,
                                     std::optional<std::size_t> self);

}  // namespace builder::wizard
