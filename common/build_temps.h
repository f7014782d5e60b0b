#pragma once
// The build's temporary files. A build writes its container and audio track
// files under temporary names in the destination folder and renames them
// into place once the whole image is written, so a build that is killed
// leaves the earlier files (or none) under the image's names, never half an
// image. A temporary's name carries the builder's process id: a later build
// into the folder removes the temporaries of processes that no longer run
// (a build killed with SIGKILL) and leaves those of live builds alone.
// Each build also notes the folders it writes into under the host root
// (run/builds/<pid>), so the service's start-up through solhost finds the
// temporaries of a killed build in whatever folder it was building.

#include <filesystem>
#include <string>
#include <vector>

namespace common {

// The temporary file a build of this process writes for `final`: in the same
// folder, ".<name>.solbuild-<pid>.tmp".
std::filesystem::path tempPathFor(const std::filesystem::path& final);
// The most characters tempPathFor adds to a file name: "." before it,
// ".solbuild-", a process id of up to 7 digits and ".tmp" after it.
inline constexpr std::size_t kTempNameExtra = 1 + 10 + 7 + 4;

// True when `name` (one component) has the form of a build's temporary;
// *pid is the builder's process id it carries.
bool isBuildTempName(const std::string& name, long* pid);

// Removes the regular files of `folder` whose names are build temporaries of
// processes that no longer run. Nothing else is touched; a folder that
// cannot be read removes nothing. The number of files removed.
std::size_t removeStaleTemps(const std::filesystem::path& folder);

// Notes under the host root that this process writes temporaries into
// `folder`. false when the note cannot be written (the build goes on; its
// own next build into the folder still clears what it leaves).
bool noteBuildFolder(const std::filesystem::path& folder);

struct RemovedTemps {
    std::filesystem::path folder;
    std::size_t count = 0;
};
// For every build noted under the host root whose process no longer runs:
// removes the temporaries of ended builds in the folders it noted (whatever
// their image's name) and then its note. The folders where files were
// removed, with how many.
std::vector<RemovedTemps> removeTempsOfEndedBuilds();

}  // namespace common
