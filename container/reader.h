#pragma once
// Reads a container: validates it on open (magic, header fields, track table,
// block indexes against the file size) and serves sectors from plain, raw and
// compressed tracks.
//
// Random 2048-byte reads are the hot path (the drive service answers NBD
// reads through it): a compressed block is decoded only as far as the sector
// asked for, and a few recently used blocks stay cached with their decoder
// state, so the next sector of the same block continues where decoding
// stopped. A read of a whole block decodes straight into the caller's buffer
// and leaves the cache alone. readSectors may be called from several threads
// at once: file reads use pread, and the cache is guarded by one mutex
// (decoding runs under it).

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "container/decoder.h"
#include "container/file_io.h"
#include "container/format.h"
#include "container/result.h"

namespace container {

// One data or audio track as the reader sees it.
struct ReaderTrack {
    TrackEntry entry;               // as stored (single-track layout: made from the header)
    std::uint32_t storedEnd = 0;    // first sector after the sectors the file holds
    std::vector<std::uint32_t> index;  // compressed tracks: block offsets, then the end
    std::uint32_t storedBlocks = 0;    // blocks before the first 0xFFFFFFFF entry
};

class ContainerReader {
public:
    // Opens and validates `path`. Every failure names the file and what is wrong.
    static Result<std::unique_ptr<ContainerReader>> open(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return m_path; }
    const Header& header() const { return m_header; }
    std::uint64_t fileSize() const { return m_fileSize; }
    // The used tracks in table order (one entry for the single-track layout).
    const std::vector<ReaderTrack>& tracks() const { return m_tracks; }
    // The track holding `lba` (first entry with start <= lba < end), or -1.
    int trackOf(std::uint32_t lba) const;

    // Reads `count` sectors from `lba` into `out`, which must hold count ×
    // the track's sector size (2048, or 2352 for raw tracks). All sectors must
    // lie in one data track and be stored in the file. Never writes beyond
    // `out`; on failure the content of `out` is unspecified.
    Status readSectors(std::uint32_t lba, std::uint32_t count, std::span<std::uint8_t> out);

    // Full path of audio track k's WAV file, in the container's folder.
    Result<std::filesystem::path> wavPath(std::size_t k) const;

    // Decodes every stored block of every compressed track and checks its
    // length; reports the first fault, naming the track and block. `progress`
    // gets (blocks done, blocks in all) and may be empty.
    Status verify(const std::function<void(std::uint64_t, std::uint64_t)>& progress = {});

    // Buffers one thread reuses for verifyBlock.
    struct BlockScratch {
        std::vector<std::uint8_t> payload, data;
        BlockDecoder decoder;
    };
    // Checks stored block b (< storedBlocks) of track k of tracks() as verify
    // does. Safe to call from several threads at once, each with its own scratch.
    Status verifyBlock(std::size_t k, std::uint32_t b, BlockScratch& scratch) const;

    ~ContainerReader();

private:
    struct CachedBlock;
    ContainerReader();
    Status fail(const std::string& what) const;
    Status loadSingleTrack();
    Status loadTrackTable();
    Status loadIndex(std::size_t k, ReaderTrack& track);
    Status readBlockSectors(std::size_t k, std::uint32_t block, std::uint32_t first, std::uint32_t count,
                            std::uint8_t* out);
    Result<std::uint16_t> blockHeader(std::size_t k, std::uint32_t block) const;
    std::string blockName(std::size_t k, std::uint32_t block) const;
    std::uint32_t blockSectors(const ReaderTrack& t, std::uint32_t block) const;
    CachedBlock& cacheSlot(std::size_t k, std::uint32_t block);
    Status finishDecode(CachedBlock& c, std::size_t k, std::uint32_t block, std::size_t need);

    std::filesystem::path m_path;
    File m_file;
    std::uint64_t m_fileSize = 0;
    Header m_header;
    std::vector<ReaderTrack> m_tracks;
    std::mutex m_cacheMutex;
    std::vector<std::unique_ptr<CachedBlock>> m_cache;
    std::uint64_t m_useClock = 0;
};

}  // namespace container
