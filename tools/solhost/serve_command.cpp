// solhost serve: how the host root's drive service serves its drives to
// other machines (NBD over TCP, TLS, allow-list), kept in the registry.

#include <cstdio>
#include <fstream>

#include "common/drive_service.h"
#include "common/serve_options.h"
#include "host/root/root.h"
#include "tools/solhost/commands.h"

namespace solhost {

// The options come from ServeOptions plus --off. With none given it only prints the stored
// settings; with some it merges them, validates them, stores them and then prints the result.
int runServe(const Args& args) {
    CLI::App app{"Shows or sets how the drive service of $SOLVANE_ROOT serves its drives to other machines:\n"
                 "NBD over TCP (export name = drive letter), TLS by STARTTLS, and which clients may connect.\n"
                 "Without options shows the settings. Options given replace the stored ones; the service\n"
                 "reads them each time it starts or reboots ('solhost reboot'), and soldrive's own options\n"
                 "override them. TLS must be required when ADDR is not a loopback address.",
                 "solhost serve"};
    common::ServeOptions options;
    options.addTo(app);
    bool off = false;
    app.add_flag("--off", off, "stop serving over TCP (the local NBD socket stays)");
    // CLI11's vector overload of parse takes the arguments in reverse order, hence rbegin and
    // rend.
    std::vector<std::string> argv(args.rbegin(), args.rend());
    try {
        app.parse(argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    // --off resets everything, so it cannot be combined with options that would set values.
    if (off && options.anyGiven()) {
        std::fprintf(stderr, "solhost serve: --off takes no other option\n");
        return 2;
    }
    common::ServeSettings settings = common::loadServeSettings();
    if (off || options.anyGiven()) {
        // --off replaces the stored settings with defaults. Otherwise only the given options are
        // applied over the stored ones, and the rest keep their stored values.
        settings = off ? common::ServeSettings{} : options.overrides().apply(settings);
        if (settings.listen.empty() && !off) {
            std::fprintf(stderr, "solhost serve: give --listen ADDR:PORT (or --off to stop serving)\n");
            return 2;
        }
        if (const std::string error = common::checkServeSettings(settings); !error.empty()) {
            std::fprintf(stderr, "solhost serve: %s\n", error.c_str());
            return 2;
        }
        std::string error;
        // ensureRoot returns an empty path on failure and fills error, which then follows the
        // registry path in the message.
        if (host::ensureRoot(&error).empty() || common::saveServeSettings(settings) != host::ERROR_SUCCESS) {
            std::fprintf(stderr, "solhost serve: cannot store the settings in the registry %s%s\n",
                         host::registryPath().c_str(), error.empty() ? "" : (": " + error).c_str());
            return 1;
        }
        // Printed only when the service is running, since a stopped one reads the new settings at
        // its next start.
        if (common::queryService())
            std::fprintf(stderr, "solhost serve: the running drive service takes this on at its next start; run "
                                 "'solhost reboot' to restart it now.\n");
    }
    std::printf("%s", common::describeServeSettings(settings).c_str());
    if (common::queryService()) {
        std::string bound;
        // Only the first line of the file counts. A missing or empty file prints nothing.
        std::getline(std::ifstream(common::boundAddressFile()), bound);
        if (!bound.empty()) std::printf("serving now on %s\n", bound.c_str());
    }
    return 0;
}

}  // namespace solhost
