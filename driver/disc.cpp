/*
 * Serves a container file as the 2048-byte sectors of a CD-ROM. open turns the container's track
 * table into spans and a table of contents, and keeps its validated reader as the first idle
 * reader of a pool. read splits a byte range into runs of whole sectors and partial sectors.
 * readSectors walks the spans and zero-fills sectors outside data tracks; readStored chooses a
 * decoder by track type. Compressed blocks go through readBlockPart and the shared BlockCache.
 * Each decode borrows a pooled reader through acquire and a Lease, and eject empties the pool and
 * forgets the disc's cached blocks.
 */
#include "driver/disc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace driver {

using container::ContainerReader;
using container::Result;
using container::Status;
using container::TrackType;

namespace {

// Starts at 1 and only grows, so each opened Disc gets its own cache key, even when the same path
// is opened again.
std::atomic<std::uint64_t> g_nextDiscId{1};

constexpr std::uint8_t kType(TrackType t) { return static_cast<std::uint8_t>(t); }

// Unpacks a Red Book address and clamps any negative LBA to 0.
std::uint32_t lbaOfRedBook(std::uint32_t packed) {
    const std::int64_t lba = container::unpackRedBook(packed);
    return lba < 0 ? 0 : static_cast<std::uint32_t>(lba);
}

}  // namespace

// Returns nullopt when stat fails. The modification time becomes nanoseconds: 5 s and 250 ns give
// 5000000250.
std::optional<FileIdentity> identifyFile(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Lends a reader of the pool for one decoding step.
class Disc::Lease {
public:
    // Takes the reader that acquire handed out; every acquire in this file is wrapped in a Lease
    // so that the reader returns on every path.
    Lease(Disc& disc, std::unique_ptr<ContainerReader> reader) : m_disc(disc), m_reader(std::move(reader)) {}
    // Returns the reader to the pool, or closes it if the disc was ejected meanwhile.
    ~Lease() { m_disc.release(std::move(m_reader)); }
    ContainerReader& operator*() { return *m_reader; }

private:
    Disc& m_disc;
    std::unique_ptr<ContainerReader> m_reader;
};

// The identity is taken before the container opens, but a container failure is reported first.
Result<std::shared_ptr<Disc>> Disc::open(const std::filesystem::path& path, BlockCache& cache, unsigned maxReaders) {
    auto identity = identifyFile(path);
    auto reader = ContainerReader::open(path);
    if (!reader) return Result<std::shared_ptr<Disc>>::failure(reader.message());
    if (!identity) return Result<std::shared_ptr<Disc>>::failure(path.string() + ": cannot read its file status");
    // Plain new, because the constructor is private and make_shared cannot reach it.
    std::shared_ptr<Disc> disc(new Disc);
    disc->m_path = path;
    disc->m_identity = *identity;
    disc->m_id = g_nextDiscId.fetch_add(1);
    disc->m_cache = &cache;
    // A maxReaders of 0 is raised to 1, so the reader opened here stays within the bound.
    disc->m_maxReaders = std::max(1u, maxReaders);
    for (const auto& t : (*reader)->tracks()) {
        disc->m_spans.push_back(Span{t.entry.start, t.entry.end, t.storedEnd, t.entry.type});
        // The disc's size is the largest track end; a disc without tracks has 0 sectors.
        disc->m_sectorCount = std::max(disc->m_sectorCount, t.entry.end);
    }
    disc->buildToc(**reader);
    // m_open counts every reader in existence, lent or idle, including this first one.
    disc->m_open = 1;
    disc->m_idle.push_back(std::move(*reader));
    return disc;
}

// Drops any blocks of this disc still in the shared cache when the last owner lets go.
Disc::~Disc() {
    if (m_cache) m_cache->forget(m_id);
}

void Disc::buildToc(const ContainerReader& reader) {
    const auto& h = reader.header();
    const auto& tracks = reader.tracks();
    // A CD-Extra container records first > last; the table of contents a
    // drive reports numbers the tracks upwards from the first one.
    m_toc.firstTrack = h.firstTrack <= h.lastTrack && h.firstTrack > 0 ? h.firstTrack : 1;
    if (!h.isMultiTrack()) {
        // The single data track starts at sector 0 of the disc; only its
        // stored part begins at the first stored sector.
        m_toc.tracks.push_back(TocTrack{m_toc.firstTrack, h.control, 0});
        // A lead-out of 0 falls back to the sector count.
        m_toc.leadOut = h.leadOut != 0 ? h.leadOut : m_sectorCount;
    } else {
        // Only as many entries as both the track table and the header's TOC hold; numbers count up
        // from firstTrack.
        for (std::size_t k = 0; k < tracks.size() && k < h.toc.size(); ++k) {
            m_toc.tracks.push_back(TocTrack{static_cast<std::uint8_t>(m_toc.firstTrack + k), h.toc[k].control,
                                            lbaOfRedBook(h.toc[k].address)});
        }
        m_toc.leadOut = lbaOfRedBook(h.leadOut);
        if (m_toc.leadOut == 0) m_toc.leadOut = m_sectorCount;
    }
    // With no tracks, lastTrack equals firstTrack. Example: firstTrack 1 and four tracks give 1 +
    // 4 - 1 = 4.
    m_toc.lastTrack = static_cast<std::uint8_t>(m_toc.firstTrack + std::max<std::size_t>(m_toc.tracks.size(), 1) - 1);
}

// The flag is set before the pool is emptied, so acquire and release see it. Idle readers close
// when `closing` leaves scope, outside the lock. Lent readers close in release.
void Disc::eject() {
    m_ejected.store(true);
    std::vector<std::unique_ptr<ContainerReader>> closing;
    {
        std::lock_guard lock(m_poolMutex);
        closing.swap(m_idle);
        // Wakes threads waiting in acquire so they return the eject failure.
        m_poolFree.notify_all();
    }
    m_cache->forget(m_id);
}

// Reuses an idle reader if there is one; opens a new one while fewer than m_maxReaders exist;
// otherwise waits for a release. m_open is raised before unlocking, so callers opening files
// concurrently cannot pass the bound. A failed open gives its slot back and wakes one waiter.
Result<std::unique_ptr<ContainerReader>> Disc::acquire() {
    std::unique_lock lock(m_poolMutex);
    for (;;) {
        if (m_ejected.load()) return Result<std::unique_ptr<ContainerReader>>::failure(m_path.string() + ": the disc was taken out");
        if (!m_idle.empty()) {
            auto reader = std::move(m_idle.back());
            m_idle.pop_back();
            return reader;
        }
        if (m_open < m_maxReaders) break;
        m_poolFree.wait(lock);
    }
    ++m_open;
    lock.unlock();
    auto reader = ContainerReader::open(m_path);
    if (!reader) {
        lock.lock();
        --m_open;
        m_poolFree.notify_one();
        return Result<std::unique_ptr<ContainerReader>>::failure(reader.message());
    }
    return std::move(*reader);
}

// After an eject the reader is dropped instead of pooled, and all waiters are woken.
void Disc::release(std::unique_ptr<ContainerReader> reader) {
    std::lock_guard lock(m_poolMutex);
    if (m_ejected.load()) {
        --m_open;
        m_poolFree.notify_all();
        return;  // the reader closes its file here
    }
    m_idle.push_back(std::move(reader));
    m_poolFree.notify_one();
}

// The end check is written as out.size() > size - offset after offset > size, so the sum cannot
// overflow. Example: 10 bytes at 150*2048-5 copy 5 bytes from the end of sector 149, then 5 from
// the start of sector 150, each through the bounce buffer.
Status Disc::read(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (ejected()) return Status::failure(m_path.string() + ": the disc was taken out");
    const std::uint64_t size = sizeBytes();
    if (offset > size || out.size() > size - offset)
        return Status::failure(m_path.string() + ": read of " + std::to_string(out.size()) + " bytes at " +
                               std::to_string(offset) + " passes the end of the disc (" + std::to_string(size) +
                               " bytes)");
    std::uint8_t* dst = out.data();
    std::size_t left = out.size();
    std::uint8_t sector[kSectorSize];
    while (left > 0) {
        const auto lba = static_cast<std::uint32_t>(offset / kSectorSize);
        const std::size_t within = offset % kSectorSize;
        if (within == 0 && left >= kSectorSize) {
            // Caps one call at 2^20 sectors, so that the count and the byte total stay within
            // range.
            const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(left / kSectorSize, 1u << 20));
            if (Status st = readSectors(lba, count, dst); !st) return st;
            const std::size_t n = std::size_t{count} * kSectorSize;
            dst += n, left -= n, offset += n;
            continue;
        }
        // A partial sector at either end of the range.
        if (Status st = readSectors(lba, 1, sector); !st) return st;
        const std::size_t n = std::min(left, kSectorSize - within);
        std::memcpy(dst, sector + within, n);
        dst += n, left -= n, offset += n;
    }
    return {};
}

// Each pass finds the span that holds lba and caps n at that span's end, or at the next span's
// start. Spans need no order. Example on the mixed disc: lba 100, count 100 zero-fills 50 audio
// sectors, then reads lba 150 onward from the compressed track.
Status Disc::readSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
    while (count > 0) {
        std::uint32_t n = count;
        int k = -1;
        for (std::size_t i = 0; i < m_spans.size(); ++i) {
            const Span& s = m_spans[i];
            if (s.start <= lba && lba < s.end) {
                k = static_cast<int>(i);
                break;
            }
            if (s.start > lba) n = std::min(n, s.start - lba);  // zeros only up to the next track
        }
        // No span, audio, and any type above Raw all read as zeros.
        if (k < 0 || m_spans[k].type == kType(TrackType::Audio) || m_spans[k].type > kType(TrackType::Raw)) {
            if (k >= 0) n = std::min(n, m_spans[k].end - lba);
            std::memset(out, 0, std::size_t{n} * kSectorSize);
        } else {
            n = std::min(n, m_spans[k].end - lba);
            if (Status st = readStored(static_cast<std::size_t>(k), lba, n, out); !st) return st;
        }
        out += std::size_t{n} * kSectorSize;
        lba += n;
        count -= n;
    }
    return {};
}

// Any sector at or past storedEnd fails, and the failure names the first missing sector, max(lba,
// storedEnd). With storedEnd 50, lba 40 and count 20 report 50. Tracks are named 1-based from k.
// Types other than compressed and raw are read directly.
Status Disc::readStored(std::size_t k, std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
    const Span& s = m_spans[k];
    if (lba + count > s.storedEnd)
        return Status::failure(m_path.string() + ": sector " + std::to_string(std::max(lba, s.storedEnd)) +
                               " of track " + std::to_string(k + 1) +
                               " is not stored in the container (its build stopped early)");
    if (s.type == kType(TrackType::Compressed)) return readCompressed(k, lba, count, out);
    if (s.type == kType(TrackType::Raw)) return readRaw(lba, count, out);
    auto reader = acquire();
    if (!reader) return reader.status();
    Lease lease(*this, std::move(*reader));
    return (*lease).readSectors(lba, count, {out, std::size_t{count} * kSectorSize});
}

// Reads at most one block of raw sectors per call into a single buffer, and keeps one reader for
// the whole loop. Only the 2048 user bytes of each sector are copied out.
Status Disc::readRaw(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
    std::vector<std::uint8_t> raw(std::size_t{container::kSectorsPerBlock} * container::kRawSectorBytes);
    auto reader = acquire();
    if (!reader) return reader.status();
    Lease lease(*this, std::move(*reader));
    while (count > 0) {
        const std::uint32_t n = std::min(count, container::kSectorsPerBlock);
        if (Status st = (*lease).readSectors(lba, n, raw); !st) return st;
        for (std::uint32_t i = 0; i < n; ++i)
            std::memcpy(out + std::size_t{i} * kSectorSize, container::rawSectorUserData(raw.data() + std::size_t{i} * container::kRawSectorBytes),
                        kSectorSize);
        out += std::size_t{n} * kSectorSize;
        lba += n;
        count -= n;
    }
    return {};
}

// Splits the range at block boundaries counted from the track's start. With 16-sector blocks and a
// start of 16, lba 37 gives rel 21, block 1, first 5.
Status Disc::readCompressed(std::size_t k, std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
    const Span& s = m_spans[k];
    while (count > 0) {
        const std::uint32_t rel = lba - s.start;
        const std::uint32_t first = rel % container::kSectorsPerBlock;
        const std::uint32_t n = std::min(count, container::kSectorsPerBlock - first);
        const std::uint32_t blockNumber = rel / container::kSectorsPerBlock;
        if (Status st = readBlockPart(k, blockNumber, first, n, out); !st) return st;
        out += std::size_t{n} * kSectorSize;
        lba += n;
        count -= n;
    }
    return {};
}

Status Disc::readBlockPart(std::size_t k, std::uint32_t blockNumber, std::uint32_t first, std::uint32_t n,
                           std::uint8_t* out) {
    // Bytes the cached entry must hold: sector 5 of a block needs 6 sectors.
    const std::size_t needBytes = std::size_t{first + n} * kSectorSize;
    BlockData data = m_cache->find(m_id, static_cast<std::uint32_t>(k), blockNumber);
    // A cached entry may hold only the start of its block.
    const bool prefixOnly = data && data->size() < needBytes;
    // A cached prefix too short for this read is ignored, and block is then asked for the whole
    // block, whose entry replaces the short one.
    if (prefixOnly) data = nullptr;
    if (!data && n == container::kSectorsPerBlock) {
        // A whole block goes straight to the caller and stays out of the
        // shared cache: streaming reads would only push out the blocks that
        // readers of single sectors come back to.
        auto reader = acquire();
        if (!reader) return reader.status();
        Lease lease(*this, std::move(*reader));
        // The block's first LBA; n being a whole block means first is 0.
        const std::uint32_t lba = m_spans[k].start + blockNumber * container::kSectorsPerBlock;
        return (*lease).readSectors(lba, n, {out, std::size_t{n} * kSectorSize});
    }
    if (!data) {
        // The first read of a block decodes it only as far as the sectors
        // asked for: a random reader seldom comes back, and decoding is most
        // of a read's cost. A reader that does come back for sectors further
        // on gets the whole block.
        auto decoded = block(k, blockNumber, prefixOnly ? 0 : first + n);
        if (!decoded) return decoded.status();
        data = *decoded;
    }
    // Copies from the decoded data whether it came from the cache or was decoded just now.
    std::memcpy(out, data->data() + std::size_t{first} * kSectorSize, std::size_t{n} * kSectorSize);
    return {};
}

// Fills one block from the track's start, counting the block number, and puts it into the cache.
Result<BlockData> Disc::block(std::size_t k, std::uint32_t blockNumber, std::uint32_t sectors) {
    const auto track = static_cast<std::uint32_t>(k);
    const Span& s = m_spans[k];
    const std::uint32_t first = s.start + blockNumber * container::kSectorsPerBlock;
    // The track's last block holds only as far as storedEnd; `sectors` cuts it shorter.
    std::uint32_t n = std::min(container::kSectorsPerBlock, s.storedEnd - first);
    if (sectors > 0) n = std::min(n, sectors);
    auto data = std::make_shared<std::vector<std::uint8_t>>(std::size_t{n} * kSectorSize);
    {
        auto reader = acquire();
        if (!reader) return reader.status();
        // The lease ends with this scope, so the reader is back in the pool before the cache
        // insert.
        Lease lease(*this, std::move(*reader));
        if (Status st = (*lease).readSectors(first, n, *data); !st) return st;
    }
    BlockData result = std::move(data);
    // Nothing is inserted after an eject, since eject has already forgotten the disc's blocks.
    if (!m_ejected.load()) {
        m_cache->insert(m_id, track, blockNumber, result);
        // An eject between the look above and the insert has already
        // forgotten this disc's blocks; this one goes now instead of with the
        // disc object, which its readers may hold on to for long.
        if (m_ejected.load()) m_cache->forget(m_id);
    }
    return result;
}

}  // namespace driver
