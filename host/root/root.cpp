#include "host/root/root.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace host {

namespace {

// Nothing a program makes under the host root (or anywhere) may be written
// by other accounts, whatever umask it was started with: another user who
// can replace registry.db or add a drive link takes the root over. Every
// program finds the root through rootPath(), so the mask is tightened there,
// once, before anything is created.
void keepOthersFromWriting() {
    static const bool once = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask | 022);
        return true;
    }();
    (void)once;
}

}  // namespace

std::filesystem::path rootPath() {
    keepOthersFromWriting();
    if (const char* root = std::getenv("SOLVANE_ROOT"); root && *root) return root;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share/solvane";
}

std::filesystem::path registryPath() { return rootPath() / "registry.db"; }
std::filesystem::path dosDevicesPath() { return rootPath() / "dosdevices"; }
std::filesystem::path socketsPath() { return rootPath() / "sockets"; }
std::filesystem::path runPath() { return rootPath() / "run"; }

std::filesystem::path mediaPath(char letter) { return rootPath() / "media" / std::string(1, letter); }

bool isMountPoint(const std::filesystem::path& folder) {
    struct stat self, parent;
    if (::stat(folder.c_str(), &self) != 0) return errno == ENOTCONN;
    if (::stat(folder.parent_path().c_str(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev;
}

bool ensureSocketsFolder() {
    const auto dir = socketsPath();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return !ec && ::chmod(dir.c_str(), 0700) == 0;
}

std::filesystem::path ensureRoot(std::string* error) {
    if (!ensureSocketsFolder()) {
        if (error) *error = "cannot create the private folder " + socketsPath().string();
        return {};
    }
    for (const auto& dir : {rootPath(), dosDevicesPath(), runPath()}) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            if (error) *error = "cannot create folder " + dir.string() + ": " + ec.message();
            return {};
        }
    }
    return rootPath();
}

}  // namespace host
