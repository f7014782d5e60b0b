#pragma once
// Decoder of the block payload format. It never reads outside [src, src+len)
// nor writes outside [dst, dst+capacity), and rejects every malformed payload
// with a negative error instead of guessing.
//
// BlockDecoder can stop once enough output exists and resume later, so a
// reader that needs one sector decodes only as far as that sector.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace container {

inline constexpr std::uint32_t kDecoderRingSize = 16384;

// Negative results of decoding.
inline constexpr int kDecodeTruncated = -1;     // the payload ends inside a token
inline constexpr int kDecodeBadDistance = -2;   // a match refers before the block's start
inline constexpr int kDecodeOverflow = -3;      // output would exceed the capacity
inline constexpr int kDecodeNoEnd = -4;         // the payload ends without an end marker
inline constexpr int kDecodeTrailing = -5;      // bytes follow the end marker
inline constexpr int kDecodeBadArgument = -6;   // null buffer or sizes beyond INT_MAX

// A short English text for a negative decode result.
std::string_view decodeErrorText(int code);

// Decodes one whole payload. Returns the number of bytes written to `dst`
// (the payload must end with its end marker exactly at src + srcLen), or a
// negative kDecode* error. `dst` bytes beyond the result may have been
// written to on failure, never beyond dstCapacity.
int decompressBlock(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dst,
                    std::size_t dstCapacity);

class BlockDecoder {
public:
    // Starts decoding a payload into dst. The buffers must outlive the decoding.
    void reset(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dst, std::size_t dstCapacity);
    // Decodes whole tokens until at least `target` bytes are out or the end
    // marker is read. Returns the bytes decoded so far (possibly more than
    // target, never more than the capacity) or a negative error, which sticks.
    long decodeUntil(std::size_t target);
    // Decodes to the end marker and checks nothing follows it.
    long decodeAll();
    bool finished() const { return m_done; }
    std::size_t produced() const { return m_out; }

private:
    const std::uint8_t* m_ip = nullptr;
    const std::uint8_t* m_end = nullptr;
    std::uint8_t* m_dst = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_out = 0;
    // Open nibble and bit words, each with a marker bit just above its
    // unread bits (1 alone: nothing left).
    std::uint64_t m_nibbles = 1;
    std::uint64_t m_bits = 1;
    std::uint32_t m_parse = 0;  // parse positions decoded so far
    bool m_done = false;
    int m_error = 0;
    // Output offset of recent parse positions (distances reach 8192 back;
    // see recordLiterals for the size).
    std::array<std::uint32_t, kDecoderRingSize + 16> m_ring;
};

}  // namespace container
