// twk extract: the first data track as a plain image of 2048-byte sectors,
// from sector 0 (sectors below the first stored one are zeros). Blocks are
// decoded several at once, each worker through a reader of its own, and
// written in order.

#include <cstdio>
#include <memory>
#include <vector>

#include "container/file_io.h"
#include "container/ordered_workers.h"
#include "container/reader.h"
#include "tools/twk/commands.h"

namespace twk {

using namespace container;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "twk extract: %s\n", message.c_str());
    return 1;
}

int failWrite(const std::string& output) { return fail("cannot write " + output + ": " + File::errorText()); }

// Blocks a worker decodes per hand-over: a few hand-overs per megabyte
// instead of one per block.
constexpr std::uint32_t kPieceSectors = 8 * kSectorsPerBlock;

// A run of blocks' sectors as 2048-byte user data.
struct Piece {
    std::vector<std::uint8_t> read, plain;
    std::uint32_t first = 0, count = 0;
    Status status;
};

}  // namespace

int runExtract(const std::string& file, const std::string& output, unsigned workers) {
    std::vector<std::unique_ptr<ContainerReader>> readers;
    for (unsigned w = 0; w < (workers ? workers : defaultWorkerCount()); ++w) {
        auto reader = ContainerReader::open(file);
        if (!reader) return fail(reader.message());
        readers.push_back(std::move(*reader));
    }
    const ReaderTrack* track = nullptr;
    for (const auto& t : readers[0]->tracks()) {
        if (t.entry.isData()) {
            track = &t;
            break;
        }
    }
    if (!track) return fail(file + ": the container holds no data track");
    if (track->leftOut) return fail(file + ": the image was built without its data tracks; no data track is stored");
    File out;
    if (!out.create(output)) return fail("cannot create " + output + ": " + File::errorText());
    const std::uint32_t start = track->entry.start, storedEnd = track->storedEnd;
    const std::uint32_t sectorBytes = track->entry.sectorBytes();
    // Zeros up to the track's start: the system area is never stored.
    if (start > 0 && !out.writeAt(static_cast<std::uint64_t>(start) * kSectorBytes - 1, "", 1))
        return failWrite(output);

    std::vector<Piece> pieces(4 * readers.size());
    for (auto& p : pieces) p.read.resize(kPieceSectors * sectorBytes), p.plain.resize(kPieceSectors * kSectorBytes);
    OrderedWorkers pool(static_cast<unsigned>(readers.size()), pieces.size(), [&](std::size_t slot, unsigned w) {
        Piece& p = pieces[slot];
        p.status = readers[w]->readSectors(p.first, p.count, p.read);
        if (p.status && sectorBytes != kSectorBytes)
            for (std::uint32_t i = 0; i < p.count; ++i)
                std::copy_n(rawSectorUserData(p.read.data() + i * sectorBytes), kSectorBytes,
                            p.plain.data() + i * kSectorBytes);
    });
    Progress progress("extract");
    const std::size_t count = (storedEnd - start + kPieceSectors - 1) / kPieceSectors;
    std::string error;
    const bool done = runInOrder(
        pool, count,
        [&](std::size_t slot, std::size_t piece) {
            pieces[slot].first = start + static_cast<std::uint32_t>(piece) * kPieceSectors;
            pieces[slot].count = std::min(kPieceSectors, storedEnd - pieces[slot].first);
        },
        [&](std::size_t slot, std::size_t) {
            const Piece& p = pieces[slot];
            const std::uint8_t* data = sectorBytes == kSectorBytes ? p.read.data() : p.plain.data();
            if (!p.status) {
                error = p.status.message();
            } else if (!out.writeAt(static_cast<std::uint64_t>(p.first) * kSectorBytes, data,
                                    static_cast<std::size_t>(p.count) * kSectorBytes)) {
                error = "cannot write " + output + ": " + File::errorText();
            }
            progress.update(p.first + p.count - start, storedEnd - start);
            return error.empty();
        });
    progress.finish();
    if (!done) return fail(error);
    if (!out.sync()) return failWrite(output);
    // The same judgement as verify's: a track stored short of its end.
    if (Status stored = readers[0]->checkStored(); !stored)
        return fail(stored.message() + "; " + output + " ends at sector " + std::to_string(storedEnd));
    return 0;
}

}  // namespace twk
