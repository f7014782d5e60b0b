#include "container/writer.h"

#include <algorithm>
#include <cstring>

#include "container/byte_order.h"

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

Status ContainerWriter::writeCompressedTrack(TrackEntry& track, SectorSource& source,
                                             const WriteProgress& progress, TrackWriteResult& result) {
    const std::uint32_t sectors = track.end - track.start;
    const std::uint32_t entries = blockIndexEntries(sectors);
    const std::uint64_t base = m_dataEnd;
    std::vector<std::uint8_t> index(static_cast<std::size_t>(entries) * 4, 0xFF);
    if (!put(base, index.data(), index.size())) return fail(File::errorText());
    result.bytes = index.size();
    storeLe32(index.data(), static_cast<std::uint32_t>(base + result.bytes));

    if (!m_work) m_work = std::make_unique<CompressWorkArea>(kBlockBytes);
    m_buffer.resize(kBlockBytes);
    m_output.resize(2 + compressBound(kBlockBytes));
    std::uint32_t sector = track.start;
    for (std::uint32_t block = 0; sector < track.end; ++block) {
        const std::uint32_t n = std::min(kSectorsPerBlock, track.end - sector);
        const std::uint32_t got = std::min(n, source.readSectors(sector, n, kSectorBytes, m_buffer.data()));
        if (got == 0) {
            result.stoppedEarly = true;
            break;
        }
        const std::size_t length = static_cast<std::size_t>(n) * kSectorBytes;
        // Sectors the source could not deliver are stored as zeros, never as
        // whatever the buffer held from the previous block.
        std::memset(m_buffer.data() + static_cast<std::size_t>(got) * kSectorBytes, 0,
                    length - static_cast<std::size_t>(got) * kSectorBytes);
        const std::size_t c = compressBlock(std::span<std::uint8_t>(m_output.data() + 2, m_output.size() - 2),
                                            std::span<const std::uint8_t>(m_buffer.data(), length), *m_work);
        std::size_t stored;
        if (c > 0 && c < length) {
            storeLe16(m_output.data(), static_cast<std::uint16_t>(c | 0x8000));
            stored = 2 + c;
            ++result.compressedBlocks;
        } else {
            storeLe16(m_output.data(), static_cast<std::uint16_t>(length - 1));
            std::memcpy(m_output.data() + 2, m_buffer.data(), length);
            stored = 2 + length;
            ++result.plainBlocks;
        }
        if (!put(base + result.bytes, m_output.data(), stored)) return fail(File::errorText());
        result.bytes += stored;
        storeLe32(index.data() + 4 * (block + 1), static_cast<std::uint32_t>(base + result.bytes));
        sector += got;
        if (got < n) {
            result.stoppedEarly = true;
            break;
        }
        if (progress && !progress(sector - track.start, sectors)) return fail("cancelled");
    }
    result.storedEnd = sector;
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
