// solhost system: the system kind the programs see through GetVersionEx.

#include <cstdio>
#include <string>

#include "common/drive_service.h"
#include "host/registry/system.h"
#include "tools/solhost/commands.h"

namespace solhost {

namespace {

constexpr const char* kSystemUsage =
    "Usage: solhost system [95|nt]\n"
    "\n"
    "Without an argument shows the system kind of the host root; with one switches\n"
    "it: 95 (Windows 95 family, platform 1) or nt (Windows NT, platform 2).\n";

}  // namespace

// Takes zero or one argument. With one it stores the new kind first; in either case it then prints
// the kind now stored.
int runSystem(const Args& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("%s", kSystemUsage);
        return 0;
    }
    if (args.size() > 1) {
        std::fprintf(stderr, "solhost system: too many arguments\n\n%s", kSystemUsage);
        return 2;
    }
    if (args.size() == 1) {
        std::string kind = args[0];
        // Lower-cased so that "NT" and "nt" are the same.
        for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // 0 stands for an unknown kind; it matches neither platform constant.
        host::DWORD platform = kind == "95" ? host::VER_PLATFORM_WIN32_WINDOWS
                               : kind == "nt" ? host::VER_PLATFORM_WIN32_NT : 0;
        if (!platform) {
            std::fprintf(stderr, "solhost system: unknown system kind '%s' (95 or nt)\n", args[0].c_str());
            return 2;
        }
        if (host::LONG rc = host::System::setKind(platform); rc != host::ERROR_SUCCESS) {
            std::fprintf(stderr, "solhost system: cannot store the system kind in the registry (error %d)\n",
                         static_cast<int>(rc));
            return 1;
        }
    }
    host::DWORD platform = host::System::kind();
    // The service is asked only when the kind was just set, so a plain show never warns.
    const auto service = args.size() == 1 ? common::queryService() : std::nullopt;
    if (service && service->kind != platform)
        std::fprintf(stderr, "solhost system: the drive service still serves the drives of the other kind; run "
                             "'solhost reboot' to boot them as %s.\n",
                     std::string(host::System::kindName(platform)).c_str());
    // For example, 95 prints as "95 (name major.minor, platform 1)", with the name and version
    // taken from System.
    std::printf("%s (%s %u.%u, platform %u)\n", platform == host::VER_PLATFORM_WIN32_WINDOWS ? "95" : "nt",
                std::string(host::System::kindName(platform)).c_str(), host::System::majorVersion(),
                host::System::minorVersion(), platform);
    return 0;
}

}  // namespace solhost
