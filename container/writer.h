#pragma once
// Writes a container in the order the build engine produces it: the header
// (and, for the multi-track layout, the track table) first, then each data
// track at the running offset, then the final track table. A compressed track
// gets a placeholder block index of 0xFFFFFFFF entries that is rewritten once
// the track's blocks are stored; after an early stop the entries past the
// last stored block keep 0xFFFFFFFF.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "container/compressor.h"
#include "container/file_io.h"
#include "container/format.h"
#include "container/result.h"
#include "container/sector_source.h"

namespace container {

// Called after every block with the sectors done and the track's total;
// returning false cancels the track (the writer then returns a failure).
using WriteProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;
// Called when a write fails, with the reason; returning true writes the same
// bytes at the same offset again, false gives up (the writer then fails).
using WriteRetry = std::function<bool(const std::string& reason)>;

struct TrackWriteResult {
    std::uint32_t storedEnd = 0;  // first sector after the stored ones
    std::uint64_t bytes = 0;      // bytes the track takes in the file
    bool stoppedEarly = false;    // the source could not deliver every sector
    std::uint32_t compressedBlocks = 0;
    std::uint32_t plainBlocks = 0;
};

// The multi-track header's image size: the sum over all entries of
// (end − start) × (2352 for audio and for data of a CD-i Bridge disc, else 2048).
std::uint32_t multiTrackImageSize(std::uint16_t discKind, const TrackTable& tracks);

class ContainerWriter {
public:
    // Creates (or truncates) `path` and writes the header. Single-track layout
    // (format 0 or 1): the track runs from header.firstStoredSector to
    // header.imageSize ÷ 2048 with its data at 512. Multi-track layout: the
    // image size is computed from `tracks`, and the track table is written
    // after the header. A failed header write is offered to `retry`. Fails
    // with a message naming the file.
    static Result<std::unique_ptr<ContainerWriter>> create(const std::filesystem::path& path, Header header,
                                                           const TrackTable& tracks = {}, WriteRetry retry = {});

    // Copies data track k (always 0 in the single-track layout) from `source`
    // to the running data offset, plain or in compressed blocks by the
    // track's type. When the source stops early the track ends after the last
    // sector read (a compressed track's last block then holds its full sector
    // count, the unread sectors as zeros) and the table entry is lowered.
    Result<TrackWriteResult> writeDataTrack(std::size_t k, SectorSource& source,
                                            const WriteProgress& progress = {});

    // Sets the WAV file name of audio track k; it must be a plain file name.
    Status setTrackName(std::size_t k, const std::string& name);

    // Who decides whether a failed write is tried again (by default nobody: it fails).
    void setWriteRetry(WriteRetry retry) { m_retry = std::move(retry); }
    // Threads that compress blocks at once (0, the default: one per processor;
    // 1: on the calling thread). The file is the same byte for byte whatever
    // the number; the source, the progress and the retry are only ever called
    // on the calling thread, and at most 32 blocks per worker are in flight.
    void setCompressWorkers(unsigned workers) { m_compressWorkers = workers; }
    // Rewrites the track table (multi-track layout), flushes and closes.
    Status finish();

    const Header& header() const { return m_header; }
    const TrackTable& tracks() const { return m_tracks; }
    std::uint64_t dataEnd() const { return m_dataEnd; }

private:
    ContainerWriter() = default;
    Status fail(const std::string& what) const;
    // Writes all n bytes at offset, asking m_retry after each failure.
    bool put(std::uint64_t offset, const void* data, std::size_t n);
    Status writeTable();
    Status writeTrackData(TrackEntry& track, SectorSource& source, const WriteProgress& progress,
                          TrackWriteResult& result);
    Status writeCompressedTrack(TrackEntry& track, SectorSource& source, const WriteProgress& progress,
                                TrackWriteResult& result);
    // A run of consecutive blocks of a compressed track on its way from the
    // source to the file. Blocks travel in groups so that the hand-over to a
    // worker and the write to the file happen once per group, not per block.
    struct BlockGroup {
        std::vector<std::uint8_t> input;   // the sectors as read, unread ones zero
        std::vector<std::uint8_t> output;  // the blocks' headers and payloads, back to back as stored
        std::uint32_t blocks = 0;          // blocks in the group
        std::uint32_t lastLength = 0;      // bytes of input the last block covers
        std::uint32_t got = 0;             // sectors the source delivered
        std::vector<std::uint32_t> stored;  // bytes of output each block takes
        std::uint32_t compressed = 0;      // blocks stored compressed
    };
    static void compressGroup(BlockGroup& group, CompressWorkArea& work);
    // Work areas for `workers` and the groups they need; the group count.
    std::size_t prepareGroups(unsigned workers);
    // Reads up to a group's blocks from `next` (below `end`) into the group
    // and moves `next` past the sectors read; false when reading ends with
    // this group (the end, or a block the source could not deliver whole).
    static bool readGroup(BlockGroup& group, SectorSource& source, std::uint32_t& next, std::uint32_t end);

    std::filesystem::path m_path;
    File m_file;
    Header m_header;
    TrackTable m_tracks{};
    std::uint64_t m_dataEnd = 0;  // running offset of the next data track
    std::vector<std::uint8_t> m_buffer;  // one block of a plain track as read from the source
    std::vector<BlockGroup> m_groups;    // compressed tracks: the blocks in flight
    std::vector<std::unique_ptr<CompressWorkArea>> m_work;  // one per worker
    unsigned m_compressWorkers = 0;
    WriteRetry m_retry;
};

}  // namespace container
