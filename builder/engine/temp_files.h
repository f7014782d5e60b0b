#pragma once
// The build's temporary files. A build writes its container and audio track
// files under temporary names in the destination folder and renames them
// into place once the whole image is written, so a build that is killed
// leaves the earlier files (or none) under the image's names, never half an
// image. A temporary's name carries the builder's process id: a later build
// into the folder removes the temporaries of processes that no longer run
// (a build killed with SIGKILL) and leaves those of live builds alone.

#include <filesystem>
#include <string>

namespace builder::engine {

// The temporary file a build of this process writes for `final`: in the same
// folder, ".<name>.solbuild-<pid>.tmp".
std::filesystem::path TempPathFor(const std::filesystem::path& final);
// The most characters TempPathFor adds to a file name: "." before it,
// ".solbuild-", a process id of up to 7 digits and ".tmp" after it.
inline constexpr std::size_t kTempNameExtra = 1 + 10 + 7 + 4;

// True when `name` (one component) has the form of a build's temporary;
// *pid is the builder's process id it carries.
bool IsBuildTempName(const std::string& name, long* pid);

// Removes the regular files of `folder` whose names are build temporaries of
// processes that no longer run. Nothing else is touched; a folder that
// cannot be read removes nothing. The number of files removed.
std::size_t RemoveStaleTemps(const std::filesystem::path& folder);

}  // namespace builder::engine
