/*
 * Finds the files that come with a container and deletes them. containerTrackFiles reads the
 * header and, for the multi-track layout only, the track table behind it. removeContainerFiles
 * maps the DOS path to the host, looks each audio track's file up in the container's folder, then
 * removes the track files, the container and last its icon, each offered first to the optional
 * disposal callback.
 */
#include "common/container_files.h"

#include <array>
#include <fstream>

#include "container/format.h"
#include "host/drives/dos_path.h"

namespace common {

std::string containerIconPath(std::string_view path) {
    size_t nameStart = path.find_last_of("\\/:");
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    size_t dot = path.rfind('.');
    // A dot before the name's start belongs to a folder: "C:\IMG.V2\GAME" gives
    // "C:\IMG.V2\GAME.ico".
    if (dot == std::string_view::npos || dot < nameStart) return std::string(path) + ".ico";
    return std::string(path.substr(0, dot)) + ".ico";
}

std::string containerFolder(std::string_view dosPath) {
    size_t cut = dosPath.find_last_of("\\:");
    // The separator is kept, so "C:GAME.TWK" gives "C:".
    return cut == std::string_view::npos ? std::string() : std::string(dosPath.substr(0, cut + 1));
}

std::vector<TrackFile> containerTrackFiles(const std::filesystem::path& hostPath) {
    std::vector<TrackFile> files;
    std::ifstream in(hostPath, std::ios::binary);
    std::array<std::uint8_t, container::kContainerTestBytes> head{};
    // A file shorter than the test bytes names no tracks.
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return files;
    // The layout is the low 16 bits of the header's first word.
    if ((head[0] | head[1] << 8) != container::kFormatMultiTrack) return files;
    std::array<std::uint8_t, container::kTrackTableBytes> table{};
    in.seekg(container::kTrackTableOffset);
    // A file cut off before the table's end names no tracks either.
    if (!in.read(reinterpret_cast<char*>(table.data()), table.size())) return files;
    const container::TrackTable entries = container::decodeTrackTable(table);
    // The scan stops at the first unused entry, even when later entries are used.
    for (std::size_t k = 0; k < entries.size() && entries[k].isUsed(); ++k) {
        const container::TrackEntry& entry = entries[k];
        if (!entry.name.empty() && container::isPlainFileName(entry.name)) files.push_back({entry.name, entry.type, k});
    }
    return files;
}

namespace {

void removeHostFile(const std::filesystem::path& path, const FileDisposal& dispose) {
    std::error_code ignored;  // a file that cannot be deleted is skipped silently
    // An empty path stands for a file that could not be mapped, and a missing file has nothing to
    // delete.
    if (path.empty() || !std::filesystem::exists(path, ignored)) return;
    // A file the disposal accepts is not deleted here.
    if (dispose && dispose(path)) return;
    std::filesystem::remove(path, ignored);
}

}  // namespace

void removeContainerFiles(std::string_view dosPath, const TrackFileFilter& take, const FileDisposal& dispose) {
    const auto container = host::DosPath::toHost(dosPath);
    if (!container) return;
    for (const TrackFile& track : containerTrackFiles(*container)) {
        // Only audio tracks are looked for; data entries are skipped.
        if (track.type != static_cast<std::uint8_t>(container::TrackType::Audio)) continue;
        const auto file = host::findCaseInsensitive(container->parent_path(), track.name);
        if (file && (!take || take(*container, track, *file))) removeHostFile(*file, dispose);
    }
    // The container is removed even when it names no track files.
    removeHostFile(*container, dispose);
    removeHostFile(host::DosPath::toHost(containerIconPath(dosPath)).value_or(std::filesystem::path()), dispose);
}

}  // namespace common
