#pragma once
// Block compressor: greedy LZ77 over one block with a two-way hash chain,
// emitting 4-bit codes (eight to a word), single bits (32 to a word) and
// bytes interleaved in one stream. Match distances count parse positions
// (tokens), not bytes. The output for a given input is fixed byte for byte:
// stored containers and every decoder depend on it.
//
// The caller owns the work area and the output area and reuses both for a
// whole track; nothing is allocated per block. A work area serves one call at
// a time; use one per thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace container {

// Bytes the output area needs beyond the input length.
inline constexpr std::size_t kCompressSlack = 298;
// Longest block one call accepts (positions are 16-bit, 0xFFFF marks "none").
inline constexpr std::size_t kMaxCompressInput = 0xFFFF;

inline constexpr std::size_t compressBound(std::size_t length) { return length + kCompressSlack; }

class CompressWorkArea {
public:
    // Sized for blocks of up to `maxLength` bytes (at most kMaxCompressInput).
    explicit CompressWorkArea(std::size_t maxLength = 32768);
    std::size_t maxLength() const { return m_position.size(); }

private:
    friend std::size_t compressBlock(std::span<std::uint8_t>, std::span<const std::uint8_t>,
                                     CompressWorkArea&);
    std::vector<std::uint64_t> m_head;      // 8192 slots: two positions and their keys
    std::vector<std::uint16_t> m_position;  // parse-position number of each token start
};

// Compresses `input` (1 to work.maxLength() bytes) into `output`, which must
// hold at least compressBound(input.size()) bytes. Returns the payload size
// when it is smaller than the input; returns input.size() when the block does
// not compress (store it plain; the output then holds nothing useful).
// Returns 0 when the arguments break this contract. Never reads outside
// `input` or writes outside `output`.
std::size_t compressBlock(std::span<std::uint8_t> output, std::span<const std::uint8_t> input,
                          CompressWorkArea& work);

}  // namespace container
