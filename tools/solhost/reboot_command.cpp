// solhost reboot: restarts the host root's drive service, which stands for
// restarting Windows: the drives boot again from the registry (letters,
// drive count) and present what ContainerFiles names.

#include <cstdio>

#include "common/drive_service.h"
#include "tools/solhost/commands.h"

namespace solhost {

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "Usage: solhost reboot\n\n"
                 "Restarts the drive service (soldrive) of the host root $SOLVANE_ROOT, as restarting\n"
                 "Windows would: the virtual drives are brought up again from the registry. A service\n"
                 "that is not running is started.\n");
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
    std::string message;
    const auto before = common::queryService();
    if (common::stopService(std::chrono::seconds(15), &message) != host::ERROR_SUCCESS) {
        std::fprintf(stderr, "solhost reboot: %s\n", message.c_str());
        return 1;
    }
    if (common::ensureServiceRunning({}, std::chrono::seconds(15), &message) != host::ERROR_SUCCESS) {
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
