/*
 * runUninstaller carries out one pass in a fixed order. It splits the command line into three
 * words, asks for confirmation, closes the player and mount manager windows, and asks about
 * containers only when a catalogue exists. Under the product key lock, removeContainers empties
 * every drive slot and rescans, then deletes each catalogued container through
 * removeContainerFiles with a filter that lets only the container's own WAVE tracks go. Drive
 * entries are removed only on the Windows 95 kind. The script and the further program come last,
 * and run even after a no to the container question.
 */
#include "uninstall/uninstaller.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "common/container_files.h"
#include "common/drive_discovery.h"
#include "common/product_key.h"
#include "container/format.h"
#include "host/audio/convert_buffer.h"
#include "host/drives/dos_path.h"
#include "host/registry/registry.h"
#include "host/root/root_lock.h"
#include "host/registry/system.h"
#include "host/win/windows.h"
#include "uninstall/command_line.h"
#include "uninstall/reg_script.h"
#include "uninstall/strings.h"

namespace uninstall {
namespace {

constexpr const char* kPlayerWindow = "solplay";
constexpr const char* kMountWindow = "Solvane";

int show(host::MessageBoxPort& box, unsigned text, unsigned caption, host::UINT type) {
    return box.show(kStrings.text(text), kStrings.text(caption), type);
}

// Sent, not posted: the window has handled it when this returns.
void closeWindow(const char* title) {
    if (host::HWND hwnd = host::FindWindow(nullptr, title)) host::SendMessage(hwnd, host::WM_CLOSE, 0, 0);
}

// A path with no host form yields an empty path: an empty script path opens nothing, and the
// program word is then used as written.
std::filesystem::path hostPathOf(std::string_view path) {
    return host::DosPath::toHost(path).value_or(std::filesystem::path());
}

// On the Windows 95 kind, one call with an empty list and unit -1 does the rescan. Otherwise units
// 0 to min(drives, found) - 1 are rescanned; for example, 2 drives and 3 found give units 0 and 1.
void rescanEmptiedDrives(host::DWORD drives) {
    host::DWORD kind = host::System::kind();
    if (kind == host::VER_PLATFORM_WIN32_WINDOWS) {
        common::RescanUnit(common::DriveList(), kind, -1, true);
        return;
    }
    common::DriveList list = common::FindVirtualDrives(kind);
    for (int unit = 0; unit < static_cast<int>(drives) && unit < list.count(); ++unit)
        common::RescanUnit(list, kind, unit, true);
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    // The four-iterator form makes names of different lengths compare unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// A track table can name any file beside the container; only the files the
// builder made for this container's audio tracks go: the name it gives track
// k, holding a WAVE file.
bool isOwnAudioTrack(const std::filesystem::path& container, const common::TrackFile& track) {
    return track.type == 2 && sameNameIgnoringCase(track.name, container::wavFileName(container, track.slot));
}

void removeContainer(const std::string& dosPath) {
    common::removeContainerFiles(dosPath, [](const std::filesystem::path& container, const common::TrackFile& track,
                                             const std::filesystem::path& file) {
        // A track file goes only if it passes the name check and also parses as a WAVE file, so a
        // file holding other data stays even under a track's name.
        return isOwnAudioTrack(container, track) && host::audio::readWaveFileLayout(file).has_value();
    });
}

}  // namespace

void removeContainers() {
    // Held until return, across the slot reset, the rescan and the deletions.
    host::RootLock productKey(common::kProductKeyLock);  // no insert slips in between
    host::RegKey product = host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kProductKey);
    if (!product) return;
    std::string index = product.string(common::kContainerIndex).value_or("");
    host::DWORD drives = product.dword(common::kNumberofCDROMs).value_or(0);
    // One ';' per drive, so 2 drives give ";;" and every slot is left empty.
    product.setString(common::kContainerFiles, std::string(drives, ';'));
    // Closes the key, while the lock stays held.
    product = host::RegKey();
    rescanEmptiedDrives(drives);
    for (const std::string& path : common::splitPathList(index)) removeContainer(path);
}

void removeDriveEntries() {
    host::RegKey parent = host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kDriveEntriesKey);
    if (!parent) return;
    char name[64];
    // Always index 0, because deleting a subkey shifts the rest down. A failed delete stops the
    // loop, which would otherwise meet the same key forever.
    while (host::RegEnumKey(parent.handle(), 0, name, sizeof name) == host::ERROR_SUCCESS) {
        if (host::RegDeleteTree(parent.handle(), name) != host::ERROR_SUCCESS) break;
    }
    parent = host::RegKey();
    host::RegDeleteKey(host::HKEY_LOCAL_MACHINE, common::kDriveEntriesKey);
}

int runUninstaller(std::string_view commandLine, host::MessageBoxPort& box, const Launcher& launch) {
    auto words = splitCommandLine(commandLine);
    if (!words) {
        show(box, kBadWordCount, kBadWordCountCaption, host::MB_OK | host::MB_ICONSTOP);
        return 1;
    }
    // Any answer but yes, including the terminal box's answer when there is no terminal, ends the
    // run with 0 and nothing changed.
    if (show(box, kConfirmUninstall, kConfirmUninstallCaption, host::MB_YESNO | host::MB_ICONQUESTION) != host::IDYES)
        return 0;
    closeWindow(kPlayerWindow);
    closeWindow(kMountWindow);

    host::RegKey product = host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kProductKey);
    // Without the product key the run ends here, with no script and no launch.
    if (!product) return 0;
    auto index = product.value(common::kContainerIndex);
    product = host::RegKey();
    // Data of one byte or less asks no container question; an empty ContainerIndex is such a case.
    if (index && index->data.size() > 1 &&
        show(box, kConfirmContainers, kConfirmContainersCaption, host::MB_YESNO | host::MB_ICONQUESTION) == host::IDYES)
        removeContainers();
    // Runs whatever the answer to the container question was.
    if (host::System::kind() == host::VER_PLATFORM_WIN32_WINDOWS) removeDriveEntries();

    runUninstallScript(hostPathOf(words->script).string());
    // The further program runs from its host path; "-y" and the argument stay words of their own.
    std::filesystem::path program = hostPathOf(words->program);
    launch({program.empty() ? words->program : program.string(), "-y", words->argument});
    return 0;
}

}  // namespace uninstall
