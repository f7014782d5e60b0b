#pragma once
// Limits of the block payload format shared by the compressor and decoder.

#include <cstddef>

namespace container {

inline constexpr std::size_t kMinMatch = 3;
inline constexpr std::size_t kMaxMatch = 282;
inline constexpr unsigned kMaxDistance = 8191;     // in parse positions
inline constexpr unsigned kMaxLiteralRun = 279;

}  // namespace container
