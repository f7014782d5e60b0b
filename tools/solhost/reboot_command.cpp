// solhost reboot: restarts the host root's drive service, which stands for
// restarting Windows: the drives boot again from the registry (letters,
// drive count) and present what ContainerFiles names. The service keeps its
// setup: it reboots in place with its own options, or under its systemd user
// unit the unit restarts.

#include <cstdio>

#include "common/build_temps.h"
#include "common/drive_service.h"
#include "tools/solhost/commands.h"

namespace solhost {

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "Usage: solhost reboot\n\n"
                 "Restarts the drive service (soldrive) of the host root $SOLVANE_ROOT, as restarting\n"
                 "Windows would: the virtual drives are brought up again from the registry. The service\n"
                 "keeps its options (--listen, --tls, ...): it restarts in place, or, when it runs under\n"
                 "its systemd user unit, the unit is restarted. A service that is not running is started.\n"
                 "Hidden temporary files that builds killed before left in their folders are removed\n"
                 "(never those of a build still running).\n");
}

}  // namespace

int runReboot(const Args& args) {
    if (!args.empty()) {
        if (args[0] == "--help" || args[0] == "-h") {
            usage(stdout);
            return 0;
        }
        std::fprintf(stderr, "solhost reboot: unexpected argument '%s'\n\n", args[0].c_str());
        usage(stderr);
        return 2;
    }
    // As Windows starting again: what builds killed before it left is
    // cleared, whether or not the service then comes up.
    for (const auto& removed : common::removeTempsOfEndedBuilds())
        std::printf("removed %zu temporary file%s of ended builds in %s\n", removed.count, removed.count == 1 ? "" : "s",
                    removed.folder.c_str());
    std::string message;
    const auto before = common::queryService();
    if (common::restartService({}, std::chrono::seconds(15), &message) != host::ERROR_SUCCESS) {
        std::fprintf(stderr, "solhost reboot: %s\n", message.c_str());
        return 1;
    }
    const auto after = common::queryService();
    if (!after) {
        std::fprintf(stderr, "solhost reboot: the drive service does not answer after its start\n");
        return 1;
    }
    std::string letters;
    for (const auto& d : after->drives) letters += std::string(" ") + d.letter + ":";
    std::printf("%s the drive service (pid %u): %zu virtual drive%s%s\n", before ? "restarted" : "started",
                after->pid, after->drives.size(), after->drives.size() == 1 ? "" : "s", letters.c_str());
    return 0;
}

}  // namespace solhost
