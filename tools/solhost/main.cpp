// solhost: administration of a host root (registry, drive map, services).

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/solhost/commands.h"

namespace {

// Row of the verb table: the name matched against argv[1], its handler, and the line usage prints
// for it.
struct Verb {
    const char* name;
    int (*run)(const solhost::Args&);
    const char* summary;
};

// Searched in order by main, and the first name that matches wins.
const Verb kVerbs[] = {
    {"init", solhost::runInit, "create the host root ($SOLVANE_ROOT) with its folders and registry"},
    {"reg", solhost::runReg, "query, add, delete, export and import registry keys and values"},
    {"drive", solhost::runDrive, "list, add and remove DOS drives (folders, disc images, CD devices)"},
    {"system", solhost::runSystem, "show or switch the system kind (95 or nt)"},
    {"reboot", solhost::runReboot, "restart the drive service (soldrive), as restarting Windows would"},
    {"serve", solhost::runServe, "serve the drives to other machines over TCP (TLS, allow-list), or --off"},
    {"wine", solhost::runWine, "link the virtual drives into a Wine prefix (or --remove the links)"},
};

void usage(FILE* out) {
    std::fprintf(out, "Usage: solhost VERB [ARGS...]\n\nVerbs:\n");
    // Pads each name to eight columns so the summaries line up.
    for (const auto& verb : kVerbs) std::fprintf(out, "  %-8s %s\n", verb.name, verb.summary);
    std::fprintf(out, "\n'solhost VERB --help' describes a verb. The host root is $SOLVANE_ROOT\n"
                      "(default ~/.local/share/solvane).\n");
}

}  // namespace

int main(int argc, char** argv) {
    // With no verb, usage goes to stderr and the exit status is 2, the same status as an unknown
    // verb.
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    std::string verb = argv[1];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        usage(stdout);
        return 0;
    }
    for (const auto& v : kVerbs) {
        // The handler receives only the arguments after the verb, so its first element is the
        // verb's own first argument.
        if (verb == v.name) return v.run(solhost::Args(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "solhost: unknown verb '%s'\n\n", verb.c_str());
    usage(stderr);
    return 2;
}
