#pragma once
// A presented disc: one container file served as the 2048-byte sectors of a
// CD-ROM, addressed by LBA, as a drive returns them to ReadFile.
//
// Design: the container reader validates the file and serves stored sectors;
// this class maps the whole disc onto it. Sectors that no data track covers
// (the system area below the first stored sector, audio tracks, gaps) read as
// zeros; raw 2352-byte tracks give their 2048 user bytes; sectors of a data
// track that the container does not hold (a build that stopped early) fail, as
// the unreadable source sector did. Blocks of compressed tracks read in part
// go through the shared BlockCache; whole blocks go straight to the caller. Several readers open on the same file decode
// in parallel: a container reader decodes under one lock, so the disc keeps a
// small pool of them and lends one to each decoding thread. The file stays
// open exactly as long as the Disc object lives.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "container/reader.h"
#include "container/result.h"
#include "driver/block_cache.h"

namespace driver {

inline constexpr std::uint32_t kSectorSize = 2048;

// What tells one version of a file from another: a rescan keeps presenting a
// disc whose file still has the same identity.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identifyFile(const std::filesystem::path& path);

struct TocTrack {
    std::uint8_t number = 1;
    std::uint8_t control = 0x41;  // control in the high nibble, ADR in the low one
    std::uint32_t start = 0;      // LBA
};
struct DiscToc {
    std::uint8_t firstTrack = 1, lastTrack = 1;
    std::vector<TocTrack> tracks;
    std::uint32_t leadOut = 0;  // LBA
};

class Disc {
public:
    // Opens and validates the container at `path` (a host path). `maxReaders`
    // bounds the readers opened for parallel decoding (at least 1).
    static container::Result<std::shared_ptr<Disc>> open(const std::filesystem::path& path, BlockCache& cache,
                                                         unsigned maxReaders);
    ~Disc();
    Disc(const Disc&) = delete;
    Disc& operator=(const Disc&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    const FileIdentity& identity() const { return m_identity; }
    std::uint64_t id() const { return m_id; }
    std::uint32_t sectorCount() const { return m_sectorCount; }
    std::uint64_t sizeBytes() const { return std::uint64_t{m_sectorCount} * kSectorSize; }
    const DiscToc& toc() const { return m_toc; }

    // Reads out.size() bytes from byte `offset` of the disc (any alignment).
    // Fails, naming the file and sector, when the range passes the disc's end,
    // a sector lies in a data track past what the container stores, or the
    // file cannot be read. Safe to call from several threads.
    container::Status read(std::uint64_t offset, std::span<std::uint8_t> out);

    // Takes the disc out of its drive: later reads fail, its cached blocks
    // are dropped and its file closes as soon as in-flight reads return (a
    // media change never serves the old disc).
    void eject();
    bool ejected() const { return m_ejected.load(); }

private:
    struct Span {
        std::uint32_t start = 0, end = 0, storedEnd = 0;
        std::uint8_t type = 0;
    };
    class Lease;
    Disc() = default;
    container::Status readSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out);
    container::Status readStored(std::size_t k, std::uint32_t lba, std::uint32_t count, std::uint8_t* out);
    container::Status readRaw(std::uint32_t lba, std::uint32_t count, std::uint8_t* out);
    container::Status readCompressed(std::size_t k, std::uint32_t lba, std::uint32_t count, std::uint8_t* out);
    container::Status readBlockPart(std::size_t k, std::uint32_t blockNumber, std::uint32_t first, std::uint32_t n,
                                    std::uint8_t* out);
    // Decodes the first `sectors` sectors of a block (all when 0) into the
    // shared cache (the caller found them missing).
    container::Result<BlockData> block(std::size_t k, std::uint32_t blockNumber, std::uint32_t sectors);
    container::Result<std::unique_ptr<container::ContainerReader>> acquire();
    void release(std::unique_ptr<container::ContainerReader> reader);
    void buildToc(const container::ContainerReader& reader);

    std::filesystem::path m_path;
    FileIdentity m_identity;
    std::uint64_t m_id = 0;
    std::uint32_t m_sectorCount = 0;
    DiscToc m_toc;
    std::vector<Span> m_spans;
    BlockCache* m_cache = nullptr;
    std::atomic<bool> m_ejected{false};

    std::mutex m_poolMutex;
    std::condition_variable m_poolFree;
    std::vector<std::unique_ptr<container::ContainerReader>> m_idle;
    unsigned m_open = 0, m_maxReaders = 1;
};

}  // namespace driver
