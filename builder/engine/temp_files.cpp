/*
 * Names, recognises and clears the temporaries a build writes beside its final files. TempPathFor
 * puts this process's id into the name. IsBuildTempName parses that id back out. RemoveStaleTemps
 * walks one folder and removes the matching regular files whose id fails a signal-0 probe.
 */
#include "builder/engine/temp_files.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace builder::engine {

namespace {

constexpr std::string_view kMarker = ".solbuild-";
constexpr std::string_view kSuffix = ".tmp";

bool processRuns(long pid) {
    // EPERM: it runs under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::filesystem::path TempPathFor(const std::filesystem::path& final) {
    return final.parent_path() /
           ("." + final.filename().string() + std::string(kMarker) + std::to_string(::getpid()) + std::string(kSuffix));
}

bool IsBuildTempName(const std::string& name, long* pid) {
    // The shortest accepted name is 17 characters: ".", one name character, ".solbuild-", one
    // digit and ".tmp".
    if (name.size() < 2 + kMarker.size() + 1 + kSuffix.size() || name[0] != '.' || !name.ends_with(kSuffix))
        return false;
    const std::string_view stem(name.data(), name.size() - kSuffix.size());
    const std::size_t marker = stem.rfind(kMarker);
    // rfind picks the last marker; marker < 2 rejects a name with no character between the leading
    // dot and the marker.
    if (marker == std::string_view::npos || marker < 2) return false;
    const std::string_view digits = stem.substr(marker + kMarker.size());
    // At most 9 digits, so the value stays under 1,000,000,000 and cannot overflow a long.
    if (digits.empty() || digits.size() > 9) return false;
    long value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    // Refuses pid 0, which kill would take as the caller's process group.
    if (value <= 0) return false;
    *pid = value;
    return true;
}

std::size_t RemoveStaleTemps(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    // A read error ends the walk, and the count is of files removed up to that point.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        long pid = 0;
        if (!IsBuildTempName(it->path().filename().string(), &pid) || processRuns(pid)) continue;
        std::error_code typeError;
        // is_regular_file follows links, so is_symlink is checked too; a link is never removed,
        // even one pointing at a regular file.
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
        std::error_code removeError;
        if (std::filesystem::remove(it->path(), removeError)) ++removed;
    }
    return removed;
}

}  // namespace builder::engine
