#include <cstdio>

#include "host/registry.h"
#include "host/root.h"
#include "tools/solhost/commands.h"

namespace solhost {

int runInit(const Args& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("Usage: solhost init\n\nCreates the host root $SOLVANE_ROOT (default "
                    "~/.local/share/solvane)\nwith its folders and registry; an existing root is kept.\n");
        return 0;
    }
    if (!args.empty()) {
        std::fprintf(stderr, "solhost init: unexpected argument '%s'\n", args[0].c_str());
        return 2;
    }
    std::string error;
    if (host::ensureRoot(&error).empty()) {
        std::fprintf(stderr, "solhost init: %s\n", error.c_str());
        return 1;
    }
    host::LONG rc = host::ERROR_SUCCESS;
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, "Software", &rc);
    if (rc != host::ERROR_SUCCESS) {
        std::fprintf(stderr, "solhost init: cannot create the registry %s: %s\n",
                     host::registryPath().c_str(), host::registryLastError().c_str());
        return 1;
    }
    std::printf("host root %s\n", host::rootPath().c_str());
    return 0;
}

}  // namespace solhost
