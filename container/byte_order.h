#pragma once
// Little-endian field access for the container's binary structures. Every
// field is read and written through these, never through struct casts.
//
// This is the container layer's one set of these helpers (the layer depends
// on nothing else); host/ keeps its own in host/ipc/wire.h. The loads and stores
// go through memcpy, so they are single unaligned moves on little-endian
// hosts, which the codec's hot loops rely on.

#include <bit>
#include <cstdint>
#include <cstring>

namespace container {

namespace byte_order_detail {
template <typename T>
inline T fromLittle(T v) {
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(v));
        if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(v));
        if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(v));
    }
    return v;
}

template <typename T>
inline T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return fromLittle(v);
}

template <typename T>
inline void store(std::uint8_t* p, T v) {
    v = fromLittle(v);
    std::memcpy(p, &v, sizeof v);
}
}  // namespace byte_order_detail

inline std::uint16_t loadLe16(const std::uint8_t* p) { return byte_order_detail::load<std::uint16_t>(p); }
inline std::uint32_t loadLe32(const std::uint8_t* p) { return byte_order_detail::load<std::uint32_t>(p); }
inline std::uint64_t loadLe64(const std::uint8_t* p) { return byte_order_detail::load<std::uint64_t>(p); }
inline void storeLe16(std::uint8_t* p, std::uint16_t v) { byte_order_detail::store(p, v); }
inline void storeLe32(std::uint8_t* p, std::uint32_t v) { byte_order_detail::store(p, v); }

}  // namespace container
