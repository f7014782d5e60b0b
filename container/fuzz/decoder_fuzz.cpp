// Any byte string as a block payload: the decoder must return an error or a
// length within the capacity, never touch memory outside its buffers (ASan),
// and partial decoding must agree with whole decoding.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "container/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the capacity (up to one 32 KiB block).
    const std::size_t capacity = (data[0] | (data[1] << 8)) % 32769;
    data += 2;
    size -= 2;
    // Exact-size copies so ASan catches a read or write one byte out.
    std::unique_ptr<std::uint8_t[]> src(new std::uint8_t[size ? size : 1]);
    std::memcpy(src.get(), data, size);
    std::unique_ptr<std::uint8_t[]> dst(new std::uint8_t[capacity ? capacity : 1]);
    const int n = container::decompressBlock(src.get(), size, dst.get(), capacity);
    if (n > static_cast<int>(capacity)) __builtin_trap();
    if (n >= 0) {
        std::vector<std::uint8_t> whole(dst.get(), dst.get() + n);
        container::BlockDecoder partial;
        partial.reset(src.get(), size, dst.get(), capacity);
        const long first = partial.decodeUntil(static_cast<std::size_t>(n) / 2);
        if (first < 0 || partial.decodeAll() != n) __builtin_trap();
        if (n > 0 && std::memcmp(whole.data(), dst.get(), n) != 0) __builtin_trap();
    }
    return 0;
}
