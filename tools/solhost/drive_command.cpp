// solhost drive: the host root's DOS drive map.

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/drive_folder.h"
#include "common/drive_service.h"
#include "host/drives/cd_image.h"
#include "host/drives/drives.h"
#include "host/root/root.h"
#include "host/registry/system.h"
#include "tools/solhost/commands.h"

namespace solhost {

namespace {

// The usage text is printed to stdout with exit 0 for --help, and to stderr with exit 2 after a
// usage error.
constexpr const char* kDriveUsage =
    "Usage: solhost drive list\n"
    "       solhost drive add L: (--dir PATH | --cdrom IMAGE.cue|IMAGE.iso|/dev/srN) [--type TYPE] [--label TEXT]\n"
    "       solhost drive remove L:\n"
    "       solhost drive open L:\n"
    "\n"
    "Shows or changes the DOS drive map of the host root ($SOLVANE_ROOT/dosdevices).\n"
    "  --dir PATH      the drive is the folder PATH (default type: fixed)\n"
    "  --cdrom IMAGE   the drive is a CD-ROM drive holding a disc image (cue sheet,\n"
    "                  ISO image or raw Mode 1 image; not a cdrdao .toc or a Nero\n"
    "                  .nrg) or a Linux CD device; its label is the disc's\n"
    "  --type TYPE     fixed, removable, remote, cdrom or ramdisk\n"
    "  --label TEXT    the volume label of a folder drive (up to 32 characters)\n"
    "'list' names each drive's target and its disc: the volume label of its data\n"
    "track, \"(Audio CD, N tracks)\" for a disc of audio tracks only, or \"(no disc)\";\n"
    "then the drive service's virtual drives.\n"
    "'open' shows the drive's folder in the desktop's file manager (xdg-open); for a\n"
    "virtual drive that is where the drive service shows its disc's files.\n";

std::optional<char> parseLetter(const std::string& text) {
    // Accepts "E" or "E:" in either case. Anything else, such as "1:", "EF" or an empty string,
    // prints the error itself and gives nullopt, so callers only return 2.
    if ((text.size() == 2 && text[1] == ':') || text.size() == 1) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (c >= 'A' && c <= 'Z') return c;
    }
    std::fprintf(stderr, "solhost drive: '%s' is not a drive letter (A: to Z:)\n", text.c_str());
    return std::nullopt;
}

// The drive service's virtual drives with their slots and presented discs.
void listVirtualDrives() {
    // When no service answers, the section says so and list() still succeeds.
    auto status = common::queryService();
    if (!status) {
        std::printf("\nVirtual drives: the drive service is not running (it starts with the programs).\n");
        return;
    }
    std::printf("\nVirtual drives (soldrive pid %u, %s", status->pid,
                std::string(host::System::kindName(status->kind)).c_str());
    // A negative scsiPort means the service has no SCSI port, so nothing is printed for it.
    if (status->scsiPort >= 0) std::printf(", SCSI port %d", status->scsiPort);
    std::printf("):\n");
    for (const common::ServiceDrive& d : status->drives) {
        std::printf("%c:  slot %-2d  path %u target %u  ", d.letter, d.slot, d.address.pathId, d.address.targetId);
        // An empty container means no disc is inserted, so the slot line ends there and no media
        // folder is checked.
        if (d.container.empty()) {
            std::printf("(no disc)\n");
            continue;
        }
        std::printf("%s  %llu bytes  %s\n", d.container.c_str(), static_cast<unsigned long long>(d.sizeBytes),
                    common::nbdUri(d.letter).c_str());
        const auto media = host::mediaPath(d.letter);
        // The disc's files are shown only if its media folder is a mount point. Otherwise the line
        // gives the two reasons the folder may be empty.
        if (host::isMountPoint(media)) std::printf("    files at %s\n", media.c_str());
        else std::printf("    no files shown at %s (no data track, or FUSE is not available)\n", media.c_str());
    }
}

// A running drive service serves the drive map as it now is; one that does
// not answer reads it when it starts.
void followDriveMap() {
    // The service is asked to follow only when one answers. If it refuses, the add or remove has
    // still been made and still exits 0; the message explains that a reboot of the service is
    // needed.
    if (common::queryService() && !common::serviceFollowDriveMap())
        std::fprintf(stderr, "solhost drive: the running drive service did not take the change; run 'solhost "
                             "reboot' so that it serves the drive map as it now is\n");
}

// What a drive's line says of its disc: the volume label, or why there is none.
std::string discText(char letter) {
    host::LONG error = host::ERROR_SUCCESS;
    // A readable label ends the search. Otherwise `error` says why there is none: NOT_READY means
    // an empty drive. Any other error falls through to counting audio tracks.
    if (auto label = host::Drives::volumeLabel(letter, &error)) return *label;
    if (error == host::ERROR_NOT_READY) return "(no disc)";
    // "Audio CD": the disc kind's name in images and their descriptions.
    if (auto tracks = host::Drives::audioTrackCount(letter))
        return "(Audio CD, " + std::to_string(*tracks) + (*tracks == 1 ? " track)" : " tracks)");
    return "(unreadable disc)";
}

int list() {
    for (const auto& entry : host::Drives::list()) {
        auto folder = host::Drives::folder(entry.letter);
        // The target shown is the raw device path if set, else the resolved folder, else the
        // stored folder text, else an empty string.
        std::string target = entry.raw ? *entry.raw : folder ? folder->string() : entry.folder.value_or("");
        const std::string shown = discText(entry.letter);
        // The two spaces before the disc text are printed only when there is text to show.
        std::printf("%c:  %-9s  %s%s%s\n", entry.letter, std::string(host::Drives::typeName(entry.type)).c_str(),
                    target.c_str(), shown.empty() ? "" : "  ", shown.c_str());
    }
    listVirtualDrives();
    return 0;
}

// A regular file must be a readable disc image; a device node may be empty.
bool checkDisc(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "solhost drive: cannot find disc image or device %s\n", path.c_str());
        return false;
    }
    // A block or character device is accepted without reading it, so a Linux CD device can be
    // added while it holds no disc.
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) return true;
    std::string error;
    // A regular file must open as a CdImage. The printed message is CdImage's own error, such as
    // "bad.cue:3: INDEX time '00:00:75'".
    if (!host::cd::CdImage::open(path, &error)) {
        std::fprintf(stderr, "solhost drive: %s\n", error.c_str());
        return false;
    }
    return true;
}

int add(const Args& args) {
    if (args.size() < 2) {
        std::fprintf(stderr, "solhost drive add: missing drive letter\n\n%s", kDriveUsage);
        return 2;
    }
    auto letter = parseLetter(args[1]);
    if (!letter) return 2;
    std::optional<std::string> dir, cdrom, type, label;
    // Options come in name-value pairs from args[2] on. Repeating an option overwrites its earlier
    // value.
    for (std::size_t i = 2; i < args.size(); i += 2) {
        const std::string& option = args[i];
        // slot points at the optional this option fills, or is nullptr for an unknown option.
        std::optional<std::string>* slot = option == "--dir" ? &dir : option == "--cdrom" ? &cdrom
                                         : option == "--type" ? &type : option == "--label" ? &label : nullptr;
        if (!slot) {
            std::fprintf(stderr, "solhost drive add: unknown option '%s'\n", option.c_str());
            return 2;
        }
        // An option given last, with no value after it, is refused here instead of reading past
        // the end.
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "solhost drive add: %s needs a value\n", option.c_str());
            return 2;
        }
        *slot = args[i + 1];
    }
    // Giving both --dir and --cdrom, or neither, is refused.
    if (dir.has_value() == cdrom.has_value()) {
        std::fprintf(stderr, "solhost drive add: give exactly one of --dir and --cdrom\n");
        return 2;
    }
    // The default type follows the source: cdrom for a disc, fixed for a folder. --type overrides
    // it, as in `--dir PATH --type remote`.
    host::UINT driveType = cdrom ? host::DRIVE_CDROM : host::DRIVE_FIXED;
    if (type && (driveType = host::Drives::typeFromName(*type)) == host::DRIVE_UNKNOWN) {
        std::fprintf(stderr, "solhost drive add: unknown drive type '%s' (fixed, removable, remote, cdrom, ramdisk)\n",
                     type->c_str());
        return 2;
    }
    // --label is refused for a CD-ROM drive because that drive shows the label of the disc it
    // holds.
    if (label && cdrom) {
        std::fprintf(stderr, "solhost drive add: a CD-ROM drive's label is its disc's; --label is for --dir\n");
        return 2;
    }
    // An existing letter is refused before anything is written, so that drive is left as it was.
    if (host::Drives::find(*letter)) {
        std::fprintf(stderr, "solhost drive add: drive %c: already exists; remove it first\n", *letter);
        return 1;
    }
    // The disc is checked before the drive map changes, so a bad image never creates an entry.
    if (cdrom && !checkDisc(*cdrom)) return 1;
    // The steps run in order: target, type, then label. Each runs only if the previous one
    // succeeded, and any failure removes the letter again below.
    host::LONG rc = dir ? host::Drives::setFolder(*letter, *dir) : host::Drives::setRawTarget(*letter, *cdrom);
    if (rc == host::ERROR_SUCCESS) rc = host::Drives::setType(*letter, driveType);
    if (rc == host::ERROR_SUCCESS && label) rc = host::Drives::setLabel(*letter, *label);
    if (rc != host::ERROR_SUCCESS) {
        host::Drives::remove(*letter);  // never leave a half-made drive
        std::fprintf(stderr, "solhost drive add: cannot add drive %c: for %s (error %d)\n", *letter,
                     (dir ? *dir : *cdrom).c_str(), static_cast<int>(rc));
        return 1;
    }
    std::printf("%c: added\n", *letter);
    followDriveMap();
    return 0;
}

int remove(const Args& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "solhost drive remove: give one drive letter\n\n%s", kDriveUsage);
        return 2;
    }
    auto letter = parseLetter(args[1]);
    if (!letter) return 2;
    // Any failure from remove is reported as a missing drive, with exit 1.
    if (host::Drives::remove(*letter) != host::ERROR_SUCCESS) {
        std::fprintf(stderr, "solhost drive remove: there is no drive %c:\n", *letter);
        return 1;
    }
    std::printf("%c: removed\n", *letter);
    followDriveMap();
    return 0;
}

int open(const Args& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "solhost drive open: give one drive letter\n\n%s", kDriveUsage);
        return 2;
    }
    auto letter = parseLetter(args[1]);
    if (!letter) return 2;
    std::string message;
    // openDriveFolder supplies the message, such as a letter with no folder or xdg-open failing to
    // start.
    if (common::openDriveFolder(*letter, &message) != host::ERROR_SUCCESS) {
        std::fprintf(stderr, "solhost drive open: %s\n", message.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int runDrive(const Args& args) {
    if (args.empty()) {
        std::fprintf(stderr, "%s", kDriveUsage);
        return 2;
    }
    // --help or -h anywhere in the arguments wins, so "add G: --help" prints the usage and adds
    // nothing.
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::printf("%s", kDriveUsage);
            return 0;
        }
    }
    // list takes no further arguments, so "list x" falls through to the unknown-action error.
    if (args[0] == "list" && args.size() == 1) return list();
    if (args[0] == "add") return add(args);
    if (args[0] == "remove") return remove(args);
    if (args[0] == "open") return open(args);
    std::fprintf(stderr, "solhost drive: unknown action '%s'\n\n%s", args[0].c_str(), kDriveUsage);
    return 2;
}

}  // namespace solhost
