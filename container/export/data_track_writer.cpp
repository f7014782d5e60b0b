// Data tracks: the track's run of disc sectors is cut into pieces; workers
// read a piece's stored sectors through their own reader and turn them into
// the exported form, and the pieces are written in order.

#include <algorithm>
#include <array>
#include <cstring>

#include "container/export/track_writers.h"
#include "container/ordered_workers.h"
#include "host/drives/cd_image_sector.h"

namespace container::exporting {

namespace cd = host::cd;

namespace {

// Each piece covers this many disc sectors, and each slot's buffers are sized for a full piece.
constexpr std::uint32_t kPieceSectors = 8 * kSectorsPerBlock;
// The subheader of an ordinary Mode 2 Form 1 data sector.
constexpr std::uint8_t kDataSubheader[4] = {0, 0, 0x08, 0};

// One unit of work: the disc sectors first to first+count, the stored bytes a worker reads for
// them, the exported bytes it makes, and the status the writer checks before writing them out.
struct Piece {
    std::uint32_t first = 0, count = 0;
    std::vector<std::uint8_t> stored, out;
    Status status;
};

std::string sectorFault(const ExportTrack& t, std::uint32_t lba, const std::string& what) {
    (void)t;
    return "sector " + std::to_string(lba) + " is " + what;
}

}  // namespace

// With userData the sector is 2048 zero bytes. Otherwise a whole raw sector is encoded for lba
// around zero user data: as Mode 2 Form 1 with the ordinary data subheader for Mode2 tracks, and
// as Mode 1 for any other mode.
void emptyDataSector(ExportMode mode, bool userData, std::uint32_t lba, std::uint8_t* out) {
    static const std::array<std::uint8_t, cd::kForm2DataSize> zeros{};
    if (userData) {
        std::memset(out, 0, kSectorBytes);
        return;
    }
    std::span<std::uint8_t, cd::kRawSectorSize> sector(out, cd::kRawSectorSize);
    std::span<const std::uint8_t, cd::kUserDataSize> data(zeros.data(), cd::kUserDataSize);
    if (mode == ExportMode::Mode2) cd::encodeMode2Form1Sector(lba, kDataSubheader, data, sector);
    else cd::encodeMode1Sector(lba, data, sector);
}

Status writeDataTrack(std::vector<std::unique_ptr<ContainerReader>>& readers, const ExportTrack& track, File& bin,
                      const SectorProgress& progress) {
    // The stored layout and the stored sector size are taken from the first reader, since every
    // reader is of the same container.
    const ReaderTrack& stored = readers[0]->tracks()[track.entry];
    const std::uint32_t storedBytes = stored.entry.sectorBytes();
    const std::uint32_t outBytes = track.sectorBytes();
    // Stored sectors run from the entry's start to its end or the track's end, whichever comes
    // first. Track sectors outside [begin, end) are made up by emptyDataSector.
    const std::uint32_t begin = stored.entry.start, end = std::min(stored.entry.end, track.to);

    // Four slots per worker let workers run ahead while earlier pieces are written. Each slot's
    // buffers are sized once, for a full piece.
    std::vector<Piece> pieces(4 * readers.size());
    for (auto& p : pieces) p.stored.resize(kPieceSectors * storedBytes), p.out.resize(kPieceSectors * outBytes);
    auto work = [&](std::size_t slot, unsigned w) {
        Piece& p = pieces[slot];
        p.status = {};
        // The piece is clamped to the stored range. For example, a first data track has from 0 but
        // begin 16, so the read starts at 16 and sectors 0 to 15 are made up as empty sectors.
        const std::uint32_t from = std::max(p.first, begin), to = std::min(p.first + p.count, end);
        if (from < to) {
            p.status = readers[w]->readSectors(from, to - from, {p.stored.data(), std::size_t{to - from} * storedBytes});
            if (!p.status) return;
        }
        for (std::uint32_t i = 0; i < p.count; ++i) {
            const std::uint32_t lba = p.first + i;
            std::uint8_t* out = p.out.data() + std::size_t{i} * outBytes;
            if (lba < from || lba >= to) {
                emptyDataSector(track.mode, track.userData, lba, out);
                continue;
            }
            const std::uint8_t* in = p.stored.data() + std::size_t{lba - from} * storedBytes;
            // A raw stored sector is copied whole, or for 2048-byte output has its user data
            // taken. Byte 15 is the mode byte, and bit 0x20 of subheader byte 18 marks Form 2,
            // whose user data is larger than 2048 bytes.
            if (storedBytes == kRawSectorBytes) {
                if (!track.userData) {
                    std::memcpy(out, in, kRawSectorBytes);
                } else if (in[15] == 2 && (in[18] & 0x20)) {
                    p.status = Status::failure(sectorFault(
                        track, lba, "a Mode 2 Form 2 sector, whose 2324 bytes a 2048-byte sector cannot hold; "
                                    "export without --data-2048"));
                    return;
                } else {
                    std::memcpy(out, rawSectorUserData(in), kSectorBytes);
                }
            } else if (track.userData) {
                std::memcpy(out, in, kSectorBytes);
            } else {
                cd::encodeMode1Sector(lba, std::span<const std::uint8_t, cd::kUserDataSize>(in, cd::kUserDataSize),
                                      std::span<std::uint8_t, cd::kRawSectorSize>(out, cd::kRawSectorSize));
            }
        }
    };
    // One thread per reader. The work lambda gets the reader index w, so each thread reads only
    // through its own reader.
    OrderedWorkers pool(static_cast<unsigned>(readers.size()), pieces.size(), work);
    // Ceiling division: a track one sector longer than a whole number of pieces gets one more
    // piece, and that piece holds the single sector.
    const std::size_t count = (track.sectors() + kPieceSectors - 1) / kPieceSectors;
    Status failure;
    runInOrder(
        pool, count,
        [&](std::size_t slot, std::size_t piece) {
            // Runs before a slot goes to a worker. It fixes the piece's disc range, and the last
            // piece may be shorter than kPieceSectors.
            pieces[slot].first = track.from + static_cast<std::uint32_t>(piece) * kPieceSectors;
            pieces[slot].count = std::min(kPieceSectors, track.to - pieces[slot].first);
        },
        [&](std::size_t slot, std::size_t) {
            // Runs in piece order. Returning false stops the run, and `failure` keeps the reason
            // that writeDataTrack returns.
            const Piece& p = pieces[slot];
            if (!p.status) {
                failure = Status::failure("track " + std::to_string(track.number) + ": " + p.status.message());
                return false;
            }
            // The piece's offset is the track's file offset plus its sectors from the track's
            // start times the output sector size.
            const std::uint64_t at = track.fileOffset + std::uint64_t{p.first - track.from} * outBytes;
            if (!bin.writeAt(at, p.out.data(), std::size_t{p.count} * outBytes)) {
                failure = Status::failure("cannot write track " + std::to_string(track.number) + ": " + File::errorText());
                return false;
            }
            // Because pieces arrive in order, p.first + p.count - track.from is exactly the number
            // of sectors written in this track so far.
            if (progress && !progress(p.first + p.count - track.from)) {
                failure = cancelledStatus();
                return false;
            }
            return true;
        });
    return failure;
}

}  // namespace container::exporting
