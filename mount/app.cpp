#include "mount/app.h"

#include "common/drive_service.h"
#include "common/product_key.h"
#include "host/root/root_lock.h"
#include "host/registry/system.h"
#include "mount/messages.h"
#include "mount/command_line.h"
#include "mount/mount_doc.h"
#include "mount/pane_text.h"
#include "mount/startup.h"
#include "mount/strings.h"

namespace mount {
namespace {

bool wantsHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") return true;
    return false;
}

}  // namespace

std::string HelpText() {
    return kStrings.text(IDS_USAGE) +
           "\n\n"
           "solmount FILE [/E] [/V] [/D:x] [/U:n] [/S:x] [/A:n]\n"
           "  FILE   a container file: a DOS path ('C:\\IMAGES\\GAME.TWK') or a host path (~/images/game.twk);\n"
           "         quote a DOS path, or the shell removes its backslashes\n"
           "  /E     eject: empty the drive named by /D or /U, or the drive holding FILE\n"
           "  /V     verbose: show why an insert or eject failed\n"
           "  /D:x   the virtual drive with letter x\n"
           "  /U:n   the virtual drive at position n (0 is the first)\n"
           "  /S:x   give the drives the letters x, x+1, ... (when x comes after the first drive's letter)\n"
           "  /A:n   auto-insert notification on (1) or off (0) for every drive (Windows 95 kind)\n"
           "Options may be written with or without their slash.\n"
           "  --screenshot PNG   open the window, save a picture of it to PNG and end (works offscreen)\n"
           "Examples:\n"
           "  solmount 'C:\\IMAGES\\GAME.TWK' /D:E /V    insert GAME.TWK into drive E\n"
           "  solmount /E /D:E                         eject the disc in drive E\n"
           "Without arguments solmount opens its window when a display is there (a running window is\n"
           "brought back instead), and otherwise prints the drives and the catalogue of container files.\n"
           "The host root is $SOLVANE_ROOT (default ~/.local/share/solvane).\n";
}

bool PrepareStart(host::MessageBoxPort& messages, host::DWORD systemKind) {
    // The drive service stands for the booted system: it clears NeedReboot
    // and presents the drives, so it runs before the checks.
    std::string serviceError;
    if (common::ensureServiceRunning({}, std::chrono::seconds(15), &serviceError) != host::ERROR_SUCCESS)
        ShowMessage(messages, IDS_NO_DRIVE_SERVICE, {serviceError});
    return CheckWindows95(messages, systemKind);
}

int RunSolmount(const std::vector<std::string>& args, host::MessageBoxPort& messages, std::FILE* out) {
    if (wantsHelp(args)) {
        std::fputs(HelpText().c_str(), out);
        return 0;
    }
    // A command-line run leaves a running instance alone: that one adopts the
    // changed ContainerFiles through its registry watcher.
    if (args.empty() && RestoreRunningInstance()) return 0;
    const host::DWORD kind = host::System::kind();
    if (!PrepareStart(messages, kind)) return 1;

    std::optional<std::vector<std::string>> tokens;
    if (!args.empty() && !(tokens = TokensFromArguments(args, messages))) return 2;

    // The whole run is one read-modify-write of the catalogue and the drive
    // assignments, rescans included: another program's change can neither
    // slip in between nor be overwritten by this run's stale copy.
    host::RootLock productKey(common::kProductKeyLock);
    CMountDoc doc(messages, kind);
    // Without a window the drive count is checked silently; an insert reports it.
    doc.CheckDriveCount(args.empty());
    doc.OnNewDocument();
    if (args.empty()) {
        std::fputs(FormatPanes(doc).c_str(), out);
        return doc.WriteFailed() ? 1 : 0;
    }
    const bool processed = ProcessCommandLine(doc, ParseTokens(*tokens));
    // The catalogue is stored now (not only when the document goes) so that
    // its failure decides the exit status too.
    doc.StoreCatalogue();
    return processed && !doc.WriteFailed() ? 0 : 1;
}

}  // namespace mount
