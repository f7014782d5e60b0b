#include "container/writer.h"

#include <algorithm>
#include <cstring>

#include "container/byte_order.h"
#include "container/ordered_workers.h"

namespace container {

std::uint32_t multiTrackImageSize(std::uint16_t discKind, const TrackTable& tracks) {
    std::uint64_t total = 0;
    for (const auto& t : tracks) {
        if (t.end <= t.start) continue;
        const std::uint32_t bytes = t.isAudio() || discKind == kDiscCdiBridge ? kRawSectorBytes : kSectorBytes;
        total += static_cast<std::uint64_t>(t.end - t.start) * bytes;
    }
    return static_cast<std::uint32_t>(total);  // the field is 32 bits wide
}

Status ContainerWriter::fail(const std::string& what) const {
    return Status::failure("cannot write " + m_path.string() + ": " + what);
}

bool ContainerWriter::put(std::uint64_t offset, const void* data, std::size_t n) {
    while (!m_file.writeAt(offset, data, n)) {
        if (!m_retry || !m_retry(File::errorText())) return false;
    }
    return true;
}

Result<std::unique_ptr<ContainerWriter>> ContainerWriter::create(const std::filesystem::path& path, Header header,
                                                                 const TrackTable& tracks, WriteRetry retry) {
    std::unique_ptr<ContainerWriter> w(new ContainerWriter);
    w->m_path = path;
    w->m_retry = std::move(retry);
    if (header.isMultiTrack()) {
        for (std::size_t k = 0; k < kTrackCount; ++k) {
            if (tracks[k].isAudio() && !tracks[k].name.empty() && !isPlainFileName(tracks[k].name))
                return w->fail("track " + std::to_string(k + 1) + " name \"" + tracks[k].name +
                               "\" is not a plain file name");
        }
        w->m_tracks = tracks;
        header.blockSize = header.discKind == kDiscCdiBridge ? kRawBlockBytes : kBlockBytes;
        header.imageSize = multiTrackImageSize(header.discKind, tracks);
        w->m_dataEnd = kMultiDataOffset;
    } else if (header.format == kFormatPlain || header.format == kFormatCompressed) {
        header.blockSize = kBlockBytes;
        TrackEntry& t = w->m_tracks[0];
        t.start = header.firstStoredSector;
        t.end = std::max(header.imageSize / kSectorBytes, t.start);
        t.type = static_cast<std::uint8_t>(header.format);
        w->m_dataEnd = kHeaderBytes;
    } else {
        return w->fail("unknown format word " + std::to_string(header.format));
    }
    w->m_header = std::move(header);
    if (!w->m_file.create(path)) return w->fail(File::errorText());
    std::uint8_t bytes[kHeaderBytes];
    encodeHeader(w->m_header, bytes);
    if (!w->put(0, bytes, sizeof bytes)) return w->fail(File::errorText());
    if (w->m_header.isMultiTrack()) {
        if (Status s = w->writeTable(); !s) return s;
    }
    return w;
}

Status ContainerWriter::writeTable() {
    if (!m_header.isMultiTrack()) return {};
    std::vector<std::uint8_t> table(kTrackTableBytes);
    encodeTrackTable(m_tracks, std::span<std::uint8_t, kTrackTableBytes>(table.data(), kTrackTableBytes));
    if (!put(kTrackTableOffset, table.data(), table.size())) return fail(File::errorText());
    return {};
}

Result<TrackWriteResult> ContainerWriter::writeDataTrack(std::size_t k, SectorSource& source,
                                                         const WriteProgress& progress) {
    if (!m_file.isOpen()) return fail("the container is already closed");
    const std::size_t limit = m_header.isMultiTrack() ? kTrackCount : 1;
    if (k >= limit || !m_tracks[k].isData())
        return fail("track " + std::to_string(k + 1) + " is not a data track");
    TrackEntry& track = m_tracks[k];
    track.dataOffset = static_cast<std::uint32_t>(m_dataEnd);
    // The table names the data offset before any data lands there.
    if (Status s = writeTable(); !s) return s;
    TrackWriteResult result;
    if (Status s = writeTrackData(track, source, progress, result); !s) return s;
    m_dataEnd += result.bytes;
    if (m_dataEnd > 0xFFFFFFFFull) return fail("the data passes the 4 GiB the format can address");
    if (result.stoppedEarly && m_header.isMultiTrack()) track.end = result.storedEnd;
    return result;
}

Status ContainerWriter::writeTrackData(TrackEntry& track, SectorSource& source, const WriteProgress& progress,
                                       TrackWriteResult& result) {
    if (track.type == static_cast<std::uint8_t>(TrackType::Compressed))
        return writeCompressedTrack(track, source, progress, result);
    const std::uint32_t sectorBytes = track.sectorBytes();
    m_buffer.resize(static_cast<std::size_t>(kSectorsPerBlock) * sectorBytes);
    const std::uint64_t total = track.end - track.start;
    std::uint32_t sector = track.start;
    result.storedEnd = sector;
    while (sector < track.end) {
        const std::uint32_t n = std::min(kSectorsPerBlock, track.end - sector);
        const std::uint32_t got = std::min(n, source.readSectors(sector, n, sectorBytes, m_buffer.data()));
        const std::size_t bytes = static_cast<std::size_t>(got) * sectorBytes;
        if (got && !put(m_dataEnd + result.bytes, m_buffer.data(), bytes))
            return fail(File::errorText());
        result.bytes += bytes;
        sector += got;
        result.storedEnd = sector;
        if (got < n) {
            result.stoppedEarly = true;
            break;
        }
        if (progress && !progress(sector - track.start, total)) return fail("cancelled");
    }
    return {};
}

namespace {

// Blocks per group: 256 KiB of input, few enough hand-overs and writes that
// their cost disappears beside compressing, small enough that every worker
// has several groups ahead of it.
constexpr std::uint32_t kGroupBlocks = 8;
constexpr std::size_t kStoredBlockBound = 2 + compressBound(kBlockBytes);

}  // namespace

void ContainerWriter::compressGroup(BlockGroup& group, CompressWorkArea& work) {
    std::uint8_t* out = group.output.data();
    group.compressed = 0;
    for (std::uint32_t b = 0; b < group.blocks; ++b) {
        const std::uint8_t* in = group.input.data() + static_cast<std::size_t>(b) * kBlockBytes;
        const std::size_t length = b + 1 == group.blocks ? group.lastLength : kBlockBytes;
        // The group's output holds kStoredBlockBound per block, so the room
        // left always takes one more block however the earlier ones came out.
        const std::size_t c = compressBlock(std::span<std::uint8_t>(out + 2, kStoredBlockBound - 2),
                                            std::span<const std::uint8_t>(in, length), work);
        if (c > 0 && c < length) {
            storeLe16(out, static_cast<std::uint16_t>(c | 0x8000));
            group.stored[b] = static_cast<std::uint32_t>(2 + c);
            ++group.compressed;
        } else {
            storeLe16(out, static_cast<std::uint16_t>(length - 1));
            std::memcpy(out + 2, in, length);
            group.stored[b] = static_cast<std::uint32_t>(2 + length);
        }
        out += group.stored[b];
    }
}

std::size_t ContainerWriter::prepareGroups(unsigned workers) {
    const std::size_t groups = workers == 1 ? 1 : 4 * static_cast<std::size_t>(workers);
    while (m_work.size() < workers) m_work.push_back(std::make_unique<CompressWorkArea>(kBlockBytes));
    m_groups.resize(std::max(m_groups.size(), groups));
    for (auto& group : m_groups) {
        group.input.resize(static_cast<std::size_t>(kGroupBlocks) * kBlockBytes);
        group.output.resize(kGroupBlocks * kStoredBlockBound);
        group.stored.resize(kGroupBlocks);
    }
    return groups;
}

bool ContainerWriter::readGroup(BlockGroup& group, SectorSource& source, std::uint32_t& next, std::uint32_t end) {
    group.blocks = 0;
    group.got = 0;
    while (group.blocks < kGroupBlocks && next < end) {
        std::uint8_t* in = group.input.data() + static_cast<std::size_t>(group.blocks) * kBlockBytes;
        const std::uint32_t n = std::min(kSectorsPerBlock, end - next);
        const std::uint32_t got = std::min(n, source.readSectors(next, n, kSectorBytes, in));
        // Sectors the source could not deliver are stored as zeros, never as
        // whatever the buffer held from an earlier block.
        std::memset(in + static_cast<std::size_t>(got) * kSectorBytes, 0, (n - got) * kSectorBytes);
        next += got;
        group.got += got;
        if (got == 0) break;  // nothing of this block: it is not stored
        group.lastLength = n * kSectorBytes;
        ++group.blocks;
        if (got < n) return false;
    }
    return group.blocks == kGroupBlocks && next < end;
}

// Blocks are read here, compressed by the workers and stored here in track
// order, so the file is the one a serial loop writes. Reading stops at the
// first short read; the blocks already read are still stored.
Status ContainerWriter::writeCompressedTrack(TrackEntry& track, SectorSource& source,
                                             const WriteProgress& progress, TrackWriteResult& result) {
    const std::uint32_t sectors = track.end - track.start;
    const std::uint32_t entries = blockIndexEntries(sectors);
    const std::uint64_t base = m_dataEnd;
    std::vector<std::uint8_t> index(static_cast<std::size_t>(entries) * 4, 0xFF);
    if (!put(base, index.data(), index.size())) return fail(File::errorText());
    result.bytes = index.size();
    storeLe32(index.data(), static_cast<std::uint32_t>(base + result.bytes));

    const unsigned workers = m_compressWorkers ? m_compressWorkers : defaultWorkerCount();
    const std::size_t groups = prepareGroups(workers);
    OrderedWorkers pool(workers, groups,
                        [this](std::size_t g, unsigned w) { compressGroup(m_groups[g], *m_work[w]); });

    std::uint32_t next = track.start;  // the next sector to read
    std::uint32_t stored = track.start;
    std::uint32_t block = 0;
    bool reading = next < track.end;
    while (reading || pool.inFlight()) {
        // Store what is finished first, and wait for the oldest group only
        // when nothing more can be read meanwhile.
        if (pool.inFlight() && (!reading || pool.full() || pool.frontReady())) {
            const BlockGroup& group = m_groups[pool.waitFront()];
            std::size_t bytes = 0;
            for (std::uint32_t b = 0; b < group.blocks; ++b) bytes += group.stored[b];
            if (!put(base + result.bytes, group.output.data(), bytes)) return fail(File::errorText());
            result.compressedBlocks += group.compressed;
            result.plainBlocks += group.blocks - group.compressed;
            // Progress goes block by block, as the blocks land; a short last
            // block (the source stopped inside it) reports no progress.
            std::uint32_t left = group.got;
            for (std::uint32_t b = 0; b < group.blocks; ++b) {
                result.bytes += group.stored[b];
                storeLe32(index.data() + 4 * ++block, static_cast<std::uint32_t>(base + result.bytes));
                const std::uint32_t got = std::min(left, kSectorsPerBlock);
                left -= got;
                stored += got;
                const std::uint32_t length = b + 1 == group.blocks ? group.lastLength : kBlockBytes;
                if (got * kSectorBytes == length && progress && !progress(stored - track.start, sectors))
                    return fail("cancelled");
            }
            pool.popFront();
            continue;
        }
        BlockGroup& group = m_groups[pool.nextSlot()];
        reading = readGroup(group, source, next, track.end);
        if (next < track.end && !reading) result.stoppedEarly = true;
        if (group.blocks > 0) pool.submit();
    }
    result.storedEnd = stored;
    if (!put(base, index.data(), index.size())) return fail(File::errorText());
    return {};
}

Status ContainerWriter::setTrackName(std::size_t k, const std::string& name) {
    if (!m_header.isMultiTrack() || k >= kTrackCount || !m_tracks[k].isAudio())
        return fail("track " + std::to_string(k + 1) + " is not an audio track");
    if (!isPlainFileName(name) || name.size() >= kTrackNameBytes)
        return fail("track name \"" + name + "\" is not a plain file name of at most 127 bytes");
    m_tracks[k].name = name;
    return {};
}

Status ContainerWriter::finish() {
    if (!m_file.isOpen()) return fail("the container is already closed");
    // A data track never written (a build without its data tracks) stores no
    // sectors: its offset is the end of the data, not 0 inside the header.
    for (TrackEntry& t : m_tracks) {
        if (m_header.isMultiTrack() && t.isUsed() && t.isData() && t.dataOffset < kMultiDataOffset)
            t.dataOffset = static_cast<std::uint32_t>(m_dataEnd);
    }
    if (Status s = writeTable(); !s) return s;
    // No fsync: like other file copies the container reaches the disk by
    // writeback. Forcing it would tie every build to the disk's write speed.
    if (!m_file.close()) return fail(File::errorText());
    return {};
}

}  // namespace container
