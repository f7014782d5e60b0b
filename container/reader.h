#pragma once
// Reads a container: validates it on open (magic, header fields, track table,
// block indexes against the file size) and serves sectors from plain, raw and
// compressed tracks.
//
// One judgement of a container serves twk verify, twk extract and the drive
// service alike: open() for the structure, checkStored() for data tracks
// that stop short of their end, and checkBlock() for each stored block, which
// verify runs on every block and every read runs on a block before serving
// any sector of it. So a block verify rejects is never served, and a block
// that is served passes verify.
//
// Random 2048-byte reads are the hot path (the drive service answers NBD
// reads through it): a compressed block is decoded whole and checked once,
// and a few recently used blocks stay cached decoded, so the next sectors of
// the same block cost a copy. readSectors may be called from several threads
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
    bool leftOut = false;              // a data track the build left out: nothing stored by design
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

    // checkStored(), then checkBlock() on every stored block of every
    // compressed track; reports the first fault, naming the track and block.
    // `progress` gets (blocks done, blocks in all) and may be empty.
    Status verify(const std::function<void(std::uint64_t, std::uint64_t)>& progress = {});

    // Fails naming the first data track that stores fewer sectors than it
    // spans (a build stopped early, or a file cut short); a track the build
    // left out on purpose (leftOut) is no fault.
    Status checkStored() const;

    // Buffers one thread reuses for checkBlock.
    struct BlockScratch {
        std::vector<std::uint8_t> payload, data;
        BlockDecoder decoder;
    };
    // The one check of stored block b (< storedBlocks) of compressed track k:
    // its header's payload length matches the index, and it holds exactly its
    // sectors (the last stored block of a track cut short: whole sectors, at
    // least its own). A compressed block is left decoded in scratch.data;
    // *compressed says which kind it was. With `into` (room for a whole
    // block) a compressed block is decoded there instead. Safe to call from
    // several threads at once, each with its own scratch.
    Status checkBlock(std::size_t k, std::uint32_t b, BlockScratch& scratch, bool* compressed = nullptr,
                      std::uint8_t* into = nullptr) const;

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
