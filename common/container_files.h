#pragma once
// The files that belong to a container: its icon file and, for the
// multi-track layout, the track files named in its track table. Shared by the
// catalogue (sizes and deletion), the uninstaller (deletion) and the builder
// (icon).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The icon file of a container: the path with its extension replaced by
// ".ico", or ".ico" appended when the file name has no '.'. Only a '.' in the
// file name counts, so a dotted folder name never makes the icon path point
// at a file outside the container's folder.
std::string containerIconPath(std::string_view containerPath);

// The folder part of a DOS path: up to and including its last '\' or ':'
// (empty when it has neither).
std::string containerFolder(std::string_view dosPath);

struct TrackFile {
    std::string name;   // as stored in the track table
    std::uint8_t type;  // track type byte (2 = audio)
    std::size_t slot = 0;  // its entry's place in the track table (0-based)
};

// The track files a multi-track container names, in table order, stopping at
// the first unused entry (at most 70). Names that are not plain file names
// are left out: a container must never make anyone touch a file outside its
// folder. Empty for single-track containers and files that cannot be read.
std::vector<TrackFile> containerTrackFiles(const std::filesystem::path& hostPath);

// Whether an audio track's file goes with its container: `container` is the
// container's host path, `file` the file found for `track` in its folder.
using TrackFileFilter = std::function<bool(const std::filesystem::path& container, const TrackFile& track,
                                           const std::filesystem::path& file)>;

// Deletes the container at DOS path `dosPath`, the files of its audio tracks
// (found without regard to case in the container's own folder) that `take`
// accepts -- every audio track's when `take` is empty -- and its icon file.
// A file that cannot be deleted is skipped silently; nothing outside the
// container's folder is touched. `dispose`, when given, takes each file
// first (the desktop's trash, say); a file it refuses is deleted outright.
using FileDisposal = std::function<bool(const std::filesystem::path& file)>;
void removeContainerFiles(std::string_view dosPath, const TrackFileFilter& take = {},
                          const FileDisposal& dispose = {});

}  // namespace common
