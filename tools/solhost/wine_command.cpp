// solhost wine: lets a Wine prefix see the host root's virtual drives.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/drives/drives.h"
#include "host/root/root.h"
#include "host/win/process.h"
#include "tools/solhost/commands.h"

namespace solhost {

namespace {

namespace fs = std::filesystem;

constexpr const char* kWineUsage =
    "Usage: solhost wine PREFIX [--remove]\n"
    "\n"
    "Links the virtual drives of the host root ($SOLVANE_ROOT) into the Wine prefix\n"
    "PREFIX: its dosdevices/e: then leads to the folder where the drive service shows\n"
    "drive E's disc, and the prefix's registry makes E: a CD-ROM drive\n"
    "(HKLM\\Software\\Wine\\Drives \"e:\"=\"cdrom\", set with `wine reg`), so a Windows\n"
    "program run in that prefix reads the inserted disc, label and serial number\n"
    "included, from its CD-ROM drive E. Entries the prefix already has for other\n"
    "purposes are left alone.\n"
    "  --remove   take out exactly the links and drive types this command made\n";

bool isVirtualDrive(const host::DriveEntry& entry) {
    return entry.raw && entry.raw->rfind("\\Device\\", 0) == 0;
}

// Our link `name` in the host root's drive map, as a prefix link names it.
fs::path ourLink(const std::string& name) { return fs::absolute(host::dosDevicesPath() / name).lexically_normal(); }

bool linksToUs(const fs::path& link) {
    std::error_code ec;
    return fs::is_symlink(link, ec) && fs::read_symlink(link, ec).parent_path() == ourLink("x").parent_path();
}

// Sets or deletes the drive type of `letter` in the prefix's registry with
// Wine's own reg (Wine reads a drive's type there; the registry files are
// Wine's to write, also while its server runs). False when Wine refused.
bool setDriveType(const fs::path& prefix, const std::string& letter, bool cdrom) {
    // A prefix Wine has not set up yet has no registry: `wine reg` would
    // first build the whole prefix, which is not ours to start.
    std::error_code ec;
    if (!fs::is_regular_file(prefix / "system.reg", ec)) return false;
    std::vector<std::string> argv = {"wine", "reg", cdrom ? "add" : "delete", "HKLM\\Software\\Wine\\Drives",
                                     "/v", letter + ":", "/f"};
    if (cdrom) argv.insert(argv.end() - 1, {"/d", "cdrom"});
    host::StartOptions options;
    options.environment = {"WINEPREFIX=" + fs::absolute(prefix).string(), "WINEDEBUG=-all"};
    auto process = host::Process::start(argv, options);
    return process && process->wait() == 0;
}

// Wine takes the drive types in once, as it starts in a prefix: the server
// that reg started is let end, so the next start sees the new type. A server
// kept by Wine programs still running there is left alone (false): the type
// applies when Wine next starts.
bool letWineEnd(const fs::path& prefix) {
    host::StartOptions options;
    options.environment = {"WINEPREFIX=" + fs::absolute(prefix).string(), "WINEDEBUG=-all"};
    auto waiting = host::Process::start({"wineserver", "-w"}, options);
    if (!waiting) return false;
    if (waiting->wait(std::chrono::seconds(60))) return true;
    waiting->kill();  // only the waiting client; the server goes on
    waiting->wait();
    return false;
}

int link(const fs::path& prefix, const fs::path& dosdevices) {
    int status = 0, linked = 0;
    bool changedTypes = false;
    for (const auto& entry : host::Drives::list()) {
        if (!isVirtualDrive(entry)) continue;
        const std::string letter(1, static_cast<char>(entry.letter - 'A' + 'a'));
        const std::string names[] = {letter + ":"};
        // Earlier versions linked the drive's device as e::, which Wine
        // cannot open (dir and vol failed): taken out.
        if (linksToUs(dosdevices / (letter + "::"))) ::unlink((dosdevices / (letter + "::")).c_str());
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
        if (!setDriveType(prefix, letter, true)) {
            std::fprintf(stderr,
                         "solhost wine: could not make %c: a CD-ROM drive of %s (wine reg add "
                         "HKLM\\Software\\Wine\\Drives /v %s: /d cdrom failed; is Wine installed and the prefix "
                         "set up, e.g. by wineboot?)\n",
                         entry.letter, prefix.c_str(), letter.c_str());
            status = 1;
        } else {
            changedTypes = true;
        }
        std::printf("%c: -> %s (CD-ROM drive)\n", entry.letter, host::mediaPath(entry.letter).c_str());
    }
    if (changedTypes && !letWineEnd(prefix))
        std::printf("Wine programs are running in %s: the drive types apply when Wine next starts there.\n",
                    prefix.c_str());
    if (!linked && !status) std::printf("nothing to link: the host root has no virtual drives (yet)\n");
    return status;
}

int unlinkAll(const fs::path& prefix, const fs::path& dosdevices) {
    std::error_code ec;
    int removed = 0;
    bool changedTypes = false;
    for (const auto& item : fs::directory_iterator(dosdevices, ec)) {
        if (!linksToUs(item.path())) continue;
        const std::string name = item.path().filename().string();
        if (::unlink(item.path().c_str()) == 0) ++removed;
        else std::fprintf(stderr, "solhost wine: cannot remove %s\n", item.path().c_str());
        // The drive type this command set with the link goes with it (there
        // is none to delete when Wine was missing when the link was made).
        if (name.size() == 2 && name[1] == ':') changedTypes = setDriveType(prefix, name.substr(0, 1), false) || changedTypes;
    }
    if (changedTypes) letWineEnd(prefix);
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
    return remove ? unlinkAll(prefix, dosdevices) : link(prefix, dosdevices);
}

}  // namespace solhost
