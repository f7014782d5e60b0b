/*
 * Lists the DOS paths a build will write, finds which of them already exist on the host, and finds
 * a path shared with another job or with any job in a queue. BuildTargets is the base:
 * ExistingTargets filters its list against the file system, and SharedTarget compares two of its
 * lists case-insensitively. QueuedTarget runs SharedTarget against each queued job in turn.
 */
#include "builder/engine/build_targets.h"

#include <strings.h>

#include <filesystem>
#include <system_error>

#include "builder/cd/disc_analysis.h"
#include "host/drives/dos_path.h"

namespace builder::engine {

std::vector<std::string> BuildTargets(const BuildJob& job) {
    std::vector<std::string> paths{job.containerPath};
    if (!job.multiTrack() || !job.buildAudio) return paths;
    // The bound on kMaxTracks keeps a trackCount larger than the table from reading past it.
    for (std::size_t k = 0; k < job.disc.trackCount && k < cd::kMaxTracks; ++k) {
        // A track whose type is not a data control byte is audio and gets its WAV file, so this
        // must run while types still hold the disc's control bytes.
        if (!cd::isDataControl(job.disc.tracks[k].type)) paths.push_back(WavPath(job, k));
    }
    return paths;
}

std::vector<std::string> ExistingTargets(const BuildJob& job) {
    std::vector<std::string> existing;
    for (const std::string& dos : BuildTargets(job)) {
        // A path that cannot be mapped to the host leaves the optional empty and counts as not
        // existing.
        const auto path = host::DosPath::toHost(dos);
        std::error_code ec;
        // A folder under the name is not replaced but refused when the build
        // renames its file into place.
        const auto type = path ? std::filesystem::symlink_status(*path, ec).type() : std::filesystem::file_type::none;
        // symlink_status looks at a link itself, so a link whose target is gone still counts as
        // existing; a status error leaves the path out.
        if (!ec && type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none &&
            type != std::filesystem::file_type::directory)
            existing.push_back(dos);
    }
    return existing;
}

std::string SharedTarget(const BuildJob& job, const BuildJob& other) {
    const std::vector<std::string> theirs = BuildTargets(other);
    for (const std::string& mine : BuildTargets(job))
        for (const std::string& path : theirs)
            if (strcasecmp(mine.c_str(), path.c_str()) == 0) return mine;
    return {};
}

std::string QueuedTarget(const BuildJob& job, const JobQueue& queue, std::optional<std::size_t> self) {
    for (std::size_t i = 0; i < queue.size(); ++i) {
        // Comparing the index with an empty optional is always false, so with no self every queued
        // job is checked.
        if (i == self) continue;
        if (std::string shared = SharedTarget(job, queue.at(i)); !shared.empty()) return shared;
    }
    return {};
}

}  // namespace builder::engine
