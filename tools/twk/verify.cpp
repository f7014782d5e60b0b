// twk verify: open (which checks every header field, table entry and index
// entry) and decode every block.

#include <cstdio>

#include "container/reader.h"
#include "tools/twk/commands.h"

namespace twk {

int runVerify(const std::string& file) {
    auto reader = container::ContainerReader::open(file);
    if (!reader) {
        std::fprintf(stderr, "twk verify: %s\n", reader.message().c_str());
        return 1;
    }
    Progress progress("verify");
    const container::Status status =
        (*reader)->verify([&](std::uint64_t done, std::uint64_t total) { progress.update(done, total); });
    progress.finish();
    if (!status) {
        std::fprintf(stderr, "twk verify: %s\n", status.message().c_str());
        return 1;
    }
    std::printf("%s: sound\n", file.c_str());
    return 0;
}

}  // namespace twk
