// Compress then decode gives back the input; the compressor never reads past
// its input or writes past compressBound (ASan on exact-size buffers).

#include <cstdint>
#include <cstring>
#include <memory>

#include "container/compressor.h"
#include "container/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static container::CompressWorkArea work(32768);
    if (size == 0 || size > 32768) return 0;
    std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[size]);
    std::memcpy(in.get(), data, size);
    const std::size_t bound = container::compressBound(size);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[bound]);
    const std::size_t c = container::compressBlock({out.get(), bound}, {in.get(), size}, work);
    if (c == 0 || c > size) __builtin_trap();
    if (c == size) return 0;  // stored plain
    std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[size]);
    const int n = container::decompressBlock(out.get(), c, back.get(), size);
    if (n != static_cast<int>(size) || std::memcmp(back.get(), in.get(), size) != 0) __builtin_trap();
    return 0;
}
