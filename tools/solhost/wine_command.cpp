// solhost wine: lets a Wine prefix see the host root's virtual drives.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/drives/drives.h"
#include "host/root/root.h"
#include "tools/solhost/commands.h"

namespace solhost {

namespace {

namespace fs = std::filesystem;

constexpr const char* kWineUsage =
    "Usage: solhost wine PREFIX [--remove]\n"
    "\n"
    "Links the virtual drives of the host root ($SOLVANE_ROOT) into the Wine prefix\n"
    "PREFIX: its dosdevices/e: then leads to the folder where the drive service shows\n"
    "drive E's disc, and dosdevices/e:: to the drive's device, so a Windows program\n"
    "run in that prefix reads the inserted disc as its drive E. Entries the prefix\n"
    "already has for other purposes are left alone.\n"
    "  --remove   take out exactly the links this command made\n";

bool isVirtualDrive(const host::DriveEntry& entry) {
    return entry.raw && entry.raw->rfind("\\Device\\", 0) == 0;
}

// Our link `name` in the host root's drive map, as a prefix link names it.
fs::path ourLink(const std::string& name) { return fs::absolute(host::dosDevicesPath() / name).lexically_normal(); }

bool linksToUs(const fs::path& link) {
    std::error_code ec;
    return fs::is_symlink(link, ec) && fs::read_symlink(link, ec).parent_path() == ourLink("x").parent_path();
}

int link(const fs::path& dosdevices) {
    int status = 0, linked = 0;
    for (const auto& entry : host::Drives::list()) {
        if (!isVirtualDrive(entry)) continue;
        const std::string letter(1, static_cast<char>(entry.letter - 'A' + 'a'));
        const std::string names[] = {letter + ":", letter + "::"};
        // A letter the prefix uses for something else is left whole.
        bool foreign = false;
        for (const auto& name : names) {
            std::error_code ec;
            const fs::path link = dosdevices / name;
            if ((fs::is_symlink(link, ec) || fs::exists(link, ec)) && !linksToUs(link)) {
                std::fprintf(stderr, "solhost wine: %s already exists; left alone\n", link.c_str());
                foreign = true;
            }
        }
        if (foreign) {
            status = 1;
            continue;
        }
        for (const auto& name : names) {
            const fs::path link = dosdevices / name;
            if (linksToUs(link)) continue;
            if (::symlink(ourLink(name).c_str(), link.c_str()) != 0) {
                std::fprintf(stderr, "solhost wine: cannot create %s\n", link.c_str());
                status = 1;
                continue;
            }
            ++linked;
        }
        std::printf("%c: -> %s\n", entry.letter, host::mediaPath(entry.letter).c_str());
    }
    if (!linked && !status) std::printf("nothing to link: the host root has no virtual drives (yet)\n");
    return status;
}

int unlinkAll(const fs::path& dosdevices) {
    std::error_code ec;
    int removed = 0;
    for (const auto& item : fs::directory_iterator(dosdevices, ec)) {
        if (!linksToUs(item.path())) continue;
        if (::unlink(item.path().c_str()) == 0) ++removed;
        else std::fprintf(stderr, "solhost wine: cannot remove %s\n", item.path().c_str());
    }
    std::printf("%d links removed\n", removed);
    return 0;
}

}  // namespace

int runWine(const Args& args) {
    std::string prefix;
    bool remove = false;
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::printf("%s", kWineUsage);
            return 0;
        }
        if (a == "--remove") remove = true;
        else if (prefix.empty() && !a.starts_with("-")) prefix = a;
        else {
            std::fprintf(stderr, "solhost wine: unexpected argument '%s'\n\n%s", a.c_str(), kWineUsage);
            return 2;
        }
    }
    if (prefix.empty()) {
        std::fprintf(stderr, "solhost wine: give the Wine prefix\n\n%s", kWineUsage);
        return 2;
    }
    const fs::path dosdevices = fs::path(prefix) / "dosdevices";
    std::error_code ec;
    if (!fs::is_directory(dosdevices, ec)) {
        std::fprintf(stderr, "solhost wine: %s is not a Wine prefix (it has no dosdevices folder)\n", prefix.c_str());
        return 1;
    }
    return remove ? unlinkAll(dosdevices) : link(dosdevices);
}

}  // namespace solhost
