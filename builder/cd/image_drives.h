#pragma once
// Disc image files as source drives: `solbuild --job GAME.cue ...` and the
// source page's "Image file…" read an image as if it sat in a CD-ROM drive.
//
// Design: the image becomes a CD-ROM drive of this process alone
// (host::Drives::addProcessDrive) under a free letter, and this process
// serves that letter on both system paths with the code that serves any
// source drive: the NT device `\\.\X:` (host::cd::CdDeviceServer) and the
// Windows 95 CD requests (common::CdRequests) on a device of its own, which
// CdAccess uses for the letter in place of the drive service's
// `\\.\solmount`. Everything else the builder does with a drive -- the disc
// analysis, the label check before the build, the autorun icon, the audio
// tracks -- then works unchanged, and builds of an image equal builds of
// the same image attached with `solhost drive add`. Nothing is written to
// the host root's drive map; the drives go when the process ends.

#include <filesystem>
#include <optional>
#include <string>

namespace builder::cd {

// Attaches `image` (a cue sheet or an ISO image; whatever
// host::cd::CdImage::open reads) and returns its drive letter; an image
// attached before keeps its letter. 0 with *error naming the file and the
// fault: missing or unreadable, a kind that is not read (cdrdao .toc, Nero
// .nrg), or no free drive letter.
char AttachImage(const std::filesystem::path& image, std::string* error);

// The image behind a letter that AttachImage gave, else nullopt.
std::optional<std::filesystem::path> AttachedImage(char letter);

// The device that answers the Windows 95 CD requests for `letter`: this
// process's own for an attached image, else the drive service's.
std::string Win95CdDevice(char letter);

}  // namespace builder::cd
