// twk export: a container as a cue sheet and its binary file, for burners,
// emulators and other programs that load cue/bin images.

#include <cstdio>

#include "container/export/disc_export.h"
#include "tools/twk/commands.h"

namespace twk {

int runExport(const ExportOptions& options) {
    container::exporting::ExportOptions o;
    o.container = options.file;
    o.cue = options.cue;
    o.userData = options.data2048;
    o.force = options.force;
    o.workers = options.workers;
    Progress progress("export");
    auto done = container::exporting::exportDisc(o, [&](std::uint64_t d, std::uint64_t t) { progress.update(d, t); });
    progress.finish();
    if (!done) {
        std::fprintf(stderr, "twk export: %s\n", done.message().c_str());
        return 1;
    }
    std::printf("%s: %zu track%s, %llu sectors in %s\n", options.cue.c_str(), done->tracks, done->tracks == 1 ? "" : "s",
                static_cast<unsigned long long>(done->sectors), done->bin.string().c_str());
    return 0;
}

}  // namespace twk
