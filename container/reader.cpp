/*
 * Opens a container file and checks its header, track table and each data track's block index
 * against the file size, then serves sectors from it. open builds one ReaderTrack per track, from
 * the header in the single-track layout or from table entries otherwise, and loadIndex records how
 * much of each track the file stores. readSectors reads plain tracks straight from file offsets.
 * It splits compressed ranges into per-block pieces for readBlockSectors, which passes each block
 * through checkBlock before serving any of it. Up to eight checked blocks stay in a cache guarded
 * by one mutex and evicted by least recent use; verify runs the same checkBlock over every stored
 * block.
 */
#include "container/reader.h"

#include <algorithm>
#include <cstring>

#include "container/byte_order.h"

namespace container {

namespace {
constexpr std::size_t kCacheBlocks = 8;
}

// A block that passed checkBlock: decoded in scratch.data, or a plain block
// whose sectors are read from the file.
struct ContainerReader::CachedBlock {
    // Cleared whenever cacheSlot hands the slot to a new block, and set only after checkBlock has
    // passed for that block.
    bool valid = false;
    // Decides where sectors come from: scratch.data when true, the file when false.
    bool compressed = false;
    std::size_t track = 0;
    std::uint32_t block = 0;
    // Stamp from m_useClock at each use; cacheSlot evicts the slot with the smallest stamp.
    std::uint64_t lastUse = 0;
    BlockScratch scratch;
};

ContainerReader::ContainerReader() = default;
ContainerReader::~ContainerReader() = default;

// Every failure message begins with the container's path.
Status ContainerReader::fail(const std::string& what) const { return Status::failure(m_path.string() + ": " + what); }

Result<std::unique_ptr<ContainerReader>> ContainerReader::open(const std::filesystem::path& path) {
    // The constructor is private, so the object is made with new here rather than through
    // make_unique.
    std::unique_ptr<ContainerReader> r(new ContainerReader);
    r->m_path = path;
    if (!r->m_file.openRead(path)) return r->fail("cannot open: " + File::errorText());
    const long long size = r->m_file.size();
    if (size < 0) return r->fail("cannot read the file size: " + File::errorText());
    r->m_fileSize = static_cast<std::uint64_t>(size);
    std::uint8_t bytes[kHeaderBytes];
    // A file shorter than the header fails before any read is attempted.
    if (r->m_fileSize < kHeaderBytes || !r->m_file.readAt(0, bytes, sizeof bytes))
        return r->fail("not a container: shorter than its 512-byte header");
    auto header = decodeHeader(bytes);
    if (!header) return r->fail("not a container: " + header.message());
    r->m_header = std::move(*header);
    // The layout decides whether tracks come from the track table or from header fields alone.
    Status s = r->m_header.isMultiTrack() ? r->loadTrackTable() : r->loadSingleTrack();
    if (!s) return s;
    // Cache slots are made only once the whole structure has been validated.
    for (int i = 0; i < static_cast<int>(kCacheBlocks); ++i) r->m_cache.push_back(std::make_unique<CachedBlock>());
    return r;
}

Status ContainerReader::loadSingleTrack() {
    if (m_header.blockSize != kBlockBytes)
        return fail("header: block size " + std::to_string(m_header.blockSize) + " at offset 4, expected 32768");
    if (m_header.imageSize % kSectorBytes != 0)
        return fail("header: image size " + std::to_string(m_header.imageSize) +
                    " at offset 8 is not a whole number of 2048-byte sectors");
    // A whole number of sectors: an image size of 2048 × 1000 bytes gives end 1000.
    const std::uint32_t end = m_header.imageSize / kSectorBytes;
    if (end > kMaxDiscSectors)
        return fail("header: image size " + std::to_string(m_header.imageSize) + " at offset 8 is more than a disc holds (" +
                    std::to_string(kMaxDiscSectors) + " sectors)");
    if (m_header.firstStoredSector > end)
        return fail("header: first stored sector " + std::to_string(m_header.firstStoredSector) +
                    " at offset 162 lies past the image end sector " + std::to_string(end));
    ReaderTrack t;
    // The single track spans firstStoredSector to end, with its data right after the header and
    // its type taken from the header's format.
    t.entry.start = m_header.firstStoredSector;
    t.entry.end = end;
    t.entry.type = static_cast<std::uint8_t>(m_header.format);
    t.entry.dataOffset = kHeaderBytes;
    m_tracks.push_back(std::move(t));
    return loadIndex(0, m_tracks[0]);
}

Status ContainerReader::loadTrackTable() {
    // CD-i bridge discs must use the raw block size; every other disc kind uses kBlockBytes.
    const std::uint32_t expectedBlock = m_header.discKind == kDiscCdiBridge ? kRawBlockBytes : kBlockBytes;
    if (m_header.blockSize != expectedBlock)
        return fail("header: block size " + std::to_string(m_header.blockSize) + " at offset 4, expected " +
                    std::to_string(expectedBlock));
    // A file that does not reach kMultiDataOffset cannot hold the whole track table.
    if (m_fileSize < kMultiDataOffset) return fail("the track table is cut short (file smaller than 10102 bytes)");
    std::vector<std::uint8_t> bytes(kTrackTableBytes);
    if (!m_file.readAt(kTrackTableOffset, bytes.data(), bytes.size()))
        return fail("cannot read the track table: " + File::errorText());
    const TrackTable table = decodeTrackTable(std::span<const std::uint8_t, kTrackTableBytes>(bytes.data(), kTrackTableBytes));
    // Entries are taken until the first unused one, and any entries after it are ignored.
    for (std::size_t k = 0; k < kTrackCount && table[k].isUsed(); ++k) {
        const TrackEntry& e = table[k];
        const std::string name = "track entry " + std::to_string(k + 1) + ": ";
        if (e.type > 3) return fail(name + "unknown track type " + std::to_string(e.type));
        if (e.start > e.end)
            return fail(name + "start " + std::to_string(e.start) + " lies after end " + std::to_string(e.end));
        if (e.end > kMaxDiscSectors)
            return fail(name + "end sector " + std::to_string(e.end) + " lies beyond what a disc holds (" +
                        std::to_string(kMaxDiscSectors) + " sectors)");
        if (e.isAudio() && !isPlainFileName(e.name))
            return fail(name + "WAV file name \"" + e.name +
                        "\" is not a plain file name (it must lie beside the container)");
        // Offset 0 is allowed, because loadIndex treats it as a left-out track. Any other offset
        // must lie at or past the end of the header and table.
        if (e.isData() && e.dataOffset < kMultiDataOffset && e.dataOffset != 0)
            return fail(name + "data offset " + std::to_string(e.dataOffset) + " lies inside the header or table");
        ReaderTrack t;
        t.entry = e;
        m_tracks.push_back(std::move(t));
        if (e.isData()) {
            // The entry was pushed first, so m_tracks.back() is the track being indexed and k is
            // its table position.
            if (Status s = loadIndex(m_tracks.size() - 1, m_tracks.back()); !s) return s;
        }
    }
    return {};
}

// Plain tracks: how many sectors the file holds. Compressed tracks: the block
// index, checked to start right after itself, rise strictly, stay inside the
// file, and hold only 0xFFFFFFFF after the first 0xFFFFFFFF.
Status ContainerReader::loadIndex(std::size_t k, ReaderTrack& t) {
    const TrackEntry& e = t.entry;
    const std::string name = "track " + std::to_string(k + 1) + ": ";
    const std::uint32_t sectors = e.end - e.start;
    // A build without its data tracks stores none of their sectors: the
    // offset is the end of the file (0 in files of older builds).
    if (m_header.isMultiTrack() && (e.dataOffset == 0 || e.dataOffset == m_fileSize)) {
        // storedEnd equals start and storedBlocks stays 0, so verify checks no blocks. checkStored
        // skips the track because leftOut is set.
        t.storedEnd = e.start;
        t.leftOut = true;
        return {};
    }
    if (e.type != static_cast<std::uint8_t>(TrackType::Compressed)) {
        // room is 0 when the offset lies past the file end. held is the whole sectors that fit,
        // capped at the track's length: raw 2352-byte sectors with 10000 bytes of room give 4.
        const std::uint64_t room = m_fileSize > e.dataOffset ? m_fileSize - e.dataOffset : 0;
        const std::uint64_t held = std::min<std::uint64_t>(room / e.sectorBytes(), sectors);
        // The multi-track table records the final end; only a single-track
        // file shows a shortened track by its length alone.
        if (held < sectors && m_header.isMultiTrack())
            return fail(name + "data of " + std::to_string(sectors) + " sectors at offset " +
                        std::to_string(e.dataOffset) + " runs past the end of the file");
        // A single-track file shorter than its header claims is accepted; storedEnd marks where
        // its sectors stop.
        t.storedEnd = e.start + static_cast<std::uint32_t>(held);
        return {};
    }
    // The index is sized for the track's end when the build started; a track
    // cut short in the multi-track layout keeps that longer index, so its
    // length comes from entry 0 and only the first `needed` entries count.
    const std::uint32_t needed = blockIndexEntries(sectors);
    std::uint8_t first[4];
    // Checks that the minimum index fits in the file before reading entry 0, which holds the
    // offset where the index ends.
    if (e.dataOffset + 4ull * needed > m_fileSize || !m_file.readAt(e.dataOffset, first, 4))
        return fail(name + "block index of " + std::to_string(needed) + " entries at offset " +
                    std::to_string(e.dataOffset) + " runs past the end of the file");
    const std::uint64_t indexEnd = loadLe32(first);
    const std::uint64_t indexBytes = indexEnd > e.dataOffset ? indexEnd - e.dataOffset : 0;
    // Single-track layout: the index must be exactly needed entries, so dataOffset 512 with 10
    // entries must end at 552. Multi-track layout: it may be longer.
    const bool grown = m_header.isMultiTrack() ? indexBytes >= 4ull * needed : indexBytes == 4ull * needed;
    if (indexBytes % 4 != 0 || !grown || indexEnd > m_fileSize)
        return fail(name + "block index entry 0 is " + std::to_string(indexEnd) + ", expected " +
                    std::to_string(e.dataOffset + 4ull * needed));
    const auto entries = static_cast<std::uint32_t>(indexBytes / 4);
    std::vector<std::uint8_t> raw(indexBytes);
    if (!m_file.readAt(e.dataOffset, raw.data(), raw.size()))
        return fail(name + "cannot read the block index: " + File::errorText());
    t.index.resize(entries);
    for (std::uint32_t i = 0; i < entries; ++i) t.index[i] = loadLe32(raw.data() + 4 * i);
    std::uint32_t i = 1;
    // Block i−1 spans index[i−1] to index[i]. That span must rise, hold a 2-byte header plus at
    // least one payload byte, be no more than a header plus a whole block, and end inside the
    // file.
    for (; i < entries && t.index[i] != kAbsentBlock; ++i) {
        const std::uint64_t span = static_cast<std::uint64_t>(t.index[i]) - t.index[i - 1];
        if (t.index[i] <= t.index[i - 1] || span < 3 || span > 2 + kBlockBytes || t.index[i] > m_fileSize)
            return fail(name + "block index entry " + std::to_string(i) + " (" + std::to_string(t.index[i]) +
                        ") does not end block " + std::to_string(i - 1) + " inside the file");
    }
    // Once one block is absent, every later entry must be absent too.
    for (std::uint32_t j = i; j < entries; ++j) {
        if (t.index[j] != kAbsentBlock)
            return fail(name + "block index entry " + std::to_string(j) + " follows an absent block but is not 0xFFFFFFFF");
    }
    // i leading entries are present, giving i − 1 blocks, capped at needed − 1. For example, 7
    // present entries in a longer index where needed is 5 give 4 stored blocks.
    t.storedBlocks = std::min(i, needed) - 1;
    // Dropping the surplus entries still leaves index[storedBlocks], the end offset of the last
    // stored block.
    t.index.resize(needed);
    // The last block may be partial. With 16-sector blocks, a 40-sector track with 3 stored blocks
    // gives start + 48, which is clipped to start + 40.
    t.storedEnd = std::min(e.end, e.start + t.storedBlocks * kSectorsPerBlock);
    return {};
}

int ContainerReader::trackOf(std::uint32_t lba) const {
    for (std::size_t k = 0; k < m_tracks.size(); ++k) {
        const TrackEntry& e = m_tracks[k].entry;
        // A linear scan over tracks; if entries overlap, the first matching entry wins.
        if (e.start <= lba && lba < e.end) return static_cast<int>(k);
    }
    return -1;
}

std::uint32_t ContainerReader::blockSectors(const ReaderTrack& t, std::uint32_t block) const {
    // Only the last block can be short: for a 40-sector track, block 2 gives min(16, 40 − 32) = 8.
    return std::min(kSectorsPerBlock, t.entry.end - t.entry.start - block * kSectorsPerBlock);
}

std::string ContainerReader::blockName(std::size_t k, std::uint32_t block) const {
    return "block " + std::to_string(block) + " of track " + std::to_string(k + 1) + " at offset " +
           std::to_string(m_tracks[k].index[block]);
}

Status ContainerReader::readSectors(std::uint32_t lba, std::uint32_t count, std::span<std::uint8_t> out) {
    const int k = trackOf(lba);
    if (k < 0) return fail("sector " + std::to_string(lba) + " lies in no track");
    const ReaderTrack& t = m_tracks[k];
    const TrackEntry& e = t.entry;
    if (!e.isData()) return fail("sector " + std::to_string(lba) + " lies in audio track " + std::to_string(k + 1));
    const std::uint32_t sectorBytes = e.sectorBytes();
    // Compares against e.end − lba rather than computing lba + count, which could wrap.
    if (count > e.end - lba)
        return fail("sectors " + std::to_string(lba) + " to " + std::to_string(lba + count - 1) +
                    " run past the end of track " + std::to_string(k + 1));
    if (out.size() < static_cast<std::size_t>(count) * sectorBytes) return fail("read buffer too small");
    // The second test is needed because storedEnd − lba wraps when lba is past storedEnd:
    // storedEnd 100 with lba 120 slips past the first test.
    if (count > t.storedEnd - lba || lba >= t.storedEnd)
        return fail("sectors from " + std::to_string(std::max(lba, t.storedEnd)) + " of track " +
                    std::to_string(k + 1) + " are not stored (the build stopped early)");
    const std::uint32_t rel = lba - e.start;
    if (e.type != static_cast<std::uint8_t>(TrackType::Compressed)) {
        // Plain and raw tracks store sectors back to back, so one read at dataOffset + rel ×
        // sector size serves the whole range.
        if (!m_file.readAt(e.dataOffset + static_cast<std::uint64_t>(rel) * sectorBytes, out.data(),
                           static_cast<std::size_t>(count) * sectorBytes))
            return fail("cannot read sector " + std::to_string(lba) + ": " + File::errorText());
        return {};
    }
    std::uint8_t* dst = out.data();
    // Splits the range at block boundaries. rel 14 with count 5 reads sectors 14–15 of block 0,
    // then sectors 0–2 of block 1.
    for (std::uint32_t s = rel; s < rel + count;) {
        const std::uint32_t block = s / kSectorsPerBlock;
        const std::uint32_t first = s % kSectorsPerBlock;
        const std::uint32_t n = std::min(kSectorsPerBlock - first, rel + count - s);
        if (Status st = readBlockSectors(k, block, first, n, dst); !st) return st;
        dst += static_cast<std::size_t>(n) * kSectorBytes;
        s += n;
    }
    return {};
}

Result<std::uint16_t> ContainerReader::blockHeader(std::size_t k, std::uint32_t block) const {
    std::uint8_t h[2];
    // A block starts with a 2-byte little-endian header at its index offset.
    if (!m_file.readAt(m_tracks[k].index[block], h, 2))
        return fail(blockName(k, block) + ": cannot read the block header: " + File::errorText());
    return loadLe16(h);
}

ContainerReader::CachedBlock& ContainerReader::cacheSlot(std::size_t k, std::uint32_t block) {
    // Returns the slot already holding (k, block) if there is one. Otherwise it takes the last
    // invalid slot, or failing that the least recently used one, and relabels it as invalid until
    // checked. The caller holds m_cacheMutex.
    CachedBlock* oldest = m_cache.front().get();
    for (auto& c : m_cache) {
        if (c->valid && c->track == k && c->block == block) return *c;
        if (!c->valid || c->lastUse < oldest->lastUse) oldest = c.get();
    }
    oldest->valid = false;
    oldest->track = k;
    oldest->block = block;
    return *oldest;
}

Status ContainerReader::readBlockSectors(std::size_t k, std::uint32_t block, std::uint32_t first,
                                         std::uint32_t count, std::uint8_t* out) {
    // One lock covers lookup, check, decode and copy, so concurrent reads of compressed blocks
    // take turns here.
    std::lock_guard lock(m_cacheMutex);
    CachedBlock& c = cacheSlot(k, block);
    c.lastUse = ++m_useClock;
    // A whole block asked for and not held decodes straight into the
    // caller's buffer: a streaming reader seldom comes back for it, and the
    // copy out of the cache would cost as much as reading the payload.
    if (!c.valid && first == 0 && count * std::size_t{kSectorBytes} == kBlockBytes) {
        bool compressed = false;
        if (Status st = checkBlock(k, block, c.scratch, &compressed, out); !st) return st;
        // A compressed block decoded straight into out leaves the slot invalid, since scratch.data
        // was never filled.
        if (compressed) return {};
        // A plain block only had its header read, so the slot is kept as a checked plain block and
        // its sectors are read from the file below.
        c.valid = true;
        c.compressed = false;
    }
    if (!c.valid) {
        // Nothing of a block is served before the whole of it passes the
        // check verify makes.
        if (Status st = checkBlock(k, block, c.scratch, &c.compressed); !st) return st;
        c.valid = true;
    }
    if (c.compressed) {
        std::memcpy(out, c.scratch.data.data() + static_cast<std::size_t>(first) * kSectorBytes,
                    static_cast<std::size_t>(count) * kSectorBytes);
        return {};
    }
    // A plain block's sectors come straight from the file.
    if (!m_file.readAt(m_tracks[k].index[block] + 2 + static_cast<std::uint64_t>(first) * kSectorBytes, out,
                       static_cast<std::size_t>(count) * kSectorBytes))
        return fail(blockName(k, block) + ": " + File::errorText());
    return {};
}

Result<std::filesystem::path> ContainerReader::wavPath(std::size_t k) const {
    if (k >= m_tracks.size() || !m_tracks[k].entry.isAudio())
        return fail("track " + std::to_string(k + 1) + " is not an audio track");
    // open accepted only plain file names, so the result stays in the container's folder.
    return m_path.parent_path() / m_tracks[k].entry.name;
}

Status ContainerReader::checkStored() const {
    for (std::size_t k = 0; k < m_tracks.size(); ++k) {
        const ReaderTrack& t = m_tracks[k];
        // Audio tracks, left-out tracks and fully stored tracks pass; the first other track fails.
        if (!t.entry.isData() || t.leftOut || t.storedEnd >= t.entry.end) continue;
        return fail("track " + std::to_string(k + 1) + ": only sectors " + std::to_string(t.entry.start) + " to " +
                    std::to_string(t.storedEnd) + " of " + std::to_string(t.entry.start) + " to " +
                    std::to_string(t.entry.end) + " are stored (the build stopped early or the file was cut short)");
    }
    return {};
}

Status ContainerReader::verify(const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    if (Status s = checkStored(); !s) return s;
    std::uint64_t total = 0, done = 0;
    // Plain tracks have storedBlocks 0, so the total counts blocks of compressed tracks only.
    for (const auto& t : m_tracks) total += t.storedBlocks;
    BlockScratch scratch;
    for (std::size_t k = 0; k < m_tracks.size(); ++k) {
        for (std::uint32_t b = 0; b < m_tracks[k].storedBlocks; ++b) {
            if (Status s = checkBlock(k, b, scratch); !s) return s;
            if (progress) progress(++done, total);
        }
    }
    return {};
}

Status ContainerReader::checkBlock(std::size_t k, std::uint32_t b, BlockScratch& scratch, bool* compressed,
                                   std::uint8_t* into) const {
    const ReaderTrack& t = m_tracks.at(k);
    if (b >= t.storedBlocks)
        return fail("block " + std::to_string(b) + " of track " + std::to_string(k + 1) + " is not stored");
    // index still holds entry b + 1 because b < storedBlocks and the index was trimmed to needed
    // entries.
    const std::uint32_t span = t.index[b + 1] - t.index[b];
    // The last stored block of a track cut short may hold all 16 sectors.
    const bool last = b + 1 == t.storedBlocks;
    const std::size_t expected = static_cast<std::size_t>(blockSectors(t, b)) * kSectorBytes;
    // A span shorter than the block's sectors can only be a compressed
    // block: its header and payload come in one read. Any other span gets
    // its header read alone (a plain block's sectors are read where needed).
    const bool oneRead = span >= 3 && span < 2 + expected;
    std::uint32_t h = 0;
    if (oneRead) {
        scratch.payload.resize(span);
        if (!m_file.readAt(t.index[b], scratch.payload.data(), span))
            return fail(blockName(k, b) + ": " + File::errorText());
        h = loadLe16(scratch.payload.data());
    } else {
        auto header = blockHeader(k, b);
        if (!header) return header.status();
        h = *header;
    }
    // When the top bit is set the block is compressed and the low 15 bits give the payload length.
    // Otherwise the length is h + 1. So 0x8123 means 291 compressed bytes, and 32767 means 32768
    // plain bytes.
    const std::uint32_t length = h & 0x8000 ? (h & 0x7FFF) : h + 1;
    if (length + 2 != span)
        return fail(blockName(k, b) + ": block header gives " + std::to_string(length) +
                    " payload bytes but the index leaves " + std::to_string(span - 2));
    // A plain block yields its payload length directly, which must then pass the same size check
    // as decoded output.
    std::size_t produced = length;
    if (compressed) *compressed = (h & 0x8000) != 0;
    if (h & 0x8000) {
        const std::uint8_t* payload = scratch.payload.data() + 2;
        if (!oneRead) {
            scratch.payload.resize(length);
            if (!m_file.readAt(t.index[b] + 2, scratch.payload.data(), length))
                return fail(blockName(k, b) + ": " + File::errorText());
            payload = scratch.payload.data();
        }
        std::uint8_t* dst = into;
        // Decodes into the caller's buffer when one is given, otherwise into scratch.data sized
        // for a whole block.
        if (!dst) {
            scratch.data.resize(kBlockBytes);
            dst = scratch.data.data();
        }
        scratch.decoder.reset(payload, length, dst, kBlockBytes);
        const long r = scratch.decoder.decodeAll();
        // A negative result is the decoder's error code, turned into text for the message.
        if (r < 0) return fail(blockName(k, b) + ": " + std::string(decodeErrorText(static_cast<int>(r))));
        produced = static_cast<std::size_t>(r);
    }
    // Only the last stored block may carry more than its own sectors, and then only whole ones. A
    // block whose track ends 5 sectors in expects 10240 bytes, yet 32768 is accepted.
    const bool fits = last ? produced >= expected && produced % kSectorBytes == 0 : produced == expected;
    if (!fits)
        return fail(blockName(k, b) + ": holds " + std::to_string(produced) + " bytes, expected " +
                    std::to_string(expected));
    return {};
}

}  // namespace container
