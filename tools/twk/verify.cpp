// twk verify: the reader's own judgement, the one extract and the drive
// service make too: open (every header field, table entry and index entry),
// the tracks stored to their ends, and every block checked, several blocks at
// once; the first fault in file order is the one reported.

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "container/ordered_workers.h"
#include "container/reader.h"
#include "tools/twk/commands.h"

namespace twk {

using namespace container;

int runVerify(const std::string& file, unsigned workers) {
    auto opened = ContainerReader::open(file);
    if (!opened) {
        std::fprintf(stderr, "twk verify: %s\n", opened.message().c_str());
        return 1;
    }
    const ContainerReader& reader = **opened;
    if (Status stored = reader.checkStored(); !stored) {
        std::fprintf(stderr, "twk verify: %s\n", stored.message().c_str());
        return 1;
    }
    std::vector<std::pair<std::size_t, std::uint32_t>> blocks;  // (track, block) in file order
    for (std::size_t k = 0; k < reader.tracks().size(); ++k)
        for (std::uint32_t b = 0; b < reader.tracks()[k].storedBlocks; ++b) blocks.emplace_back(k, b);

    // Each hand-over to a worker is a run of up to eight blocks, checked in
    // file order, stopping at its first fault.
    constexpr std::size_t kRun = 8;
    const std::size_t runs = (blocks.size() + kRun - 1) / kRun;
    std::vector<ContainerReader::BlockScratch> scratch(workers ? workers : defaultWorkerCount());
    std::vector<Status> results(4 * scratch.size());
    std::vector<std::size_t> items(results.size());
    OrderedWorkers pool(static_cast<unsigned>(scratch.size()), results.size(), [&](std::size_t slot, unsigned w) {
        results[slot] = {};
        const std::size_t end = std::min(blocks.size(), (items[slot] + 1) * kRun);
        for (std::size_t i = items[slot] * kRun; i < end && results[slot].ok(); ++i)
            results[slot] = reader.checkBlock(blocks[i].first, blocks[i].second, scratch[w]);
    });
    Progress progress("verify");
    Status fault;
    runInOrder(pool, runs, [&](std::size_t slot, std::size_t item) { items[slot] = item; },
               [&](std::size_t slot, std::size_t item) {
                   fault = results[slot];
                   progress.update(std::min(blocks.size(), (item + 1) * kRun), blocks.size());
                   return fault.ok();
               });
    progress.finish();
    if (!fault) {
        std::fprintf(stderr, "twk verify: %s\n", fault.message().c_str());
        return 1;
    }
    std::printf("%s: sound\n", file.c_str());
    return 0;
}

}  // namespace twk
