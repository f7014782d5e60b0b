/*
 * Names the temporary files a build writes and removes those left by build processes that no
 * longer run. tempPathFor puts the writer's process id into a hidden name next to the final file,
 * and isBuildTempName reads that id back. noteBuildFolder appends each build folder to a note
 * named after the process. removeTempsOfEndedBuilds reads the notes of ended processes, clears the
 * stale temporaries in each noted folder and deletes the note. It only finds temporaries in
 * folders that were noted.
 */
#include "common/build_temps.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "host/root/root.h"

namespace common {

namespace {

constexpr std::string_view kMarker = ".solbuild-";
constexpr std::string_view kSuffix = ".tmp";

std::filesystem::path notesFolder() { return host::runPath() / "builds"; }

// A note's size limit: a build writes a handful of folder lines.
constexpr std::uintmax_t kMaxNoteBytes = 64 * 1024;

// Signal 0 only tests whether the process exists. A reused pid counts as running, so its files are
// kept.
bool processRuns(long pid) {
    // EPERM: it runs under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::filesystem::path tempPathFor(const std::filesystem::path& final) {
    // For /out/disc.iso written by process 4321, the name is ".disc.iso.solbuild-4321.tmp" in
    // /out.
    return final.parent_path() /
           ("." + final.filename().string() + std::string(kMarker) + std::to_string(::getpid()) + std::string(kSuffix));
}

bool isBuildTempName(const std::string& name, long* pid) {
    // The minimum of 17 characters fits ".x.solbuild-1.tmp": the leading dot, one name character,
    // the marker, one digit and the suffix.
    if (name.size() < 2 + kMarker.size() + 1 + kSuffix.size() || name[0] != '.' || !name.ends_with(kSuffix))
        return false;
    const std::string_view stem(name.data(), name.size() - kSuffix.size());
    // rfind takes the last marker, so a file name that itself contains the marker still yields the
    // final pid.
    const std::size_t marker = stem.rfind(kMarker);
    if (marker == std::string_view::npos || marker < 2) return false;
    const std::string_view digits = stem.substr(marker + kMarker.size());
    // At most nine digits keeps the value below 10^9, so the sum below cannot overflow a long.
    if (digits.empty() || digits.size() > 9) return false;
    long value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    // Zero, as in "-000.tmp", is refused because kill treats pid 0 as the caller's process group.
    if (value <= 0) return false;
    *pid = value;
    return true;
}

std::size_t removeStaleTemps(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    // Errors in opening or advancing the listing end the loop, so a missing folder removes
    // nothing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        long pid = 0;
        if (!isBuildTempName(it->path().filename().string(), &pid) || processRuns(pid)) continue;
        std::error_code typeError;
        // Only regular files are removed; symlinks are skipped.
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
        std::error_code removeError;
        if (std::filesystem::remove(it->path(), removeError)) ++removed;
    }
    return removed;
}

bool noteBuildFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // Creation errors are not checked here; a missing folder makes the open below fail instead.
    std::filesystem::create_directories(notesFolder(), ec);
    const auto note = notesFolder() / std::to_string(::getpid());
    const std::string line = std::filesystem::absolute(folder, ec).string() + "\n";
    if (ec || line.find('\n') != line.size() - 1) return false;  // a folder name with a line break is not noted
    // O_APPEND lets repeated calls add lines, and O_NOFOLLOW refuses a symlink at the note's path.
    const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A short write counts as failure.
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

std::vector<RemovedTemps> removeTempsOfEndedBuilds() {
    std::vector<RemovedTemps> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(notesFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only names of one to nine digits are notes, matching noteBuildFolder's pid names.
        if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const long pid = std::stol(name);
        std::error_code typeError;
        // Notes of running processes are kept because their folders may still be in use.
        if (pid <= 0 || processRuns(pid) || !it->is_regular_file(typeError) || it->is_symlink(typeError) ||
            it->file_size(typeError) > kMaxNoteBytes)
            continue;
        std::vector<std::filesystem::path> folders;
        std::ifstream lines(it->path());
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && std::find(folders.begin(), folders.end(), line) == folders.end()) folders.push_back(line);
        for (const auto& folder : folders)
            if (const std::size_t count = removeStaleTemps(folder)) out.push_back({folder, count});
        std::error_code removeError;
        // The note goes even if some of its folders could not be cleared.
        std::filesystem::remove(it->path(), removeError);
    }
    return out;
}

}  // namespace common
