// Any file as an icon source: extraction must give nothing or a valid icon,
// never touch memory outside its input (ASan on an exact-size copy), and any
// icon it gives must encode as a 766-byte icon file that reads back.

#include <cstdint>
#include <cstring>
#include <memory>

#include "host/icon/icon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    const std::span<const std::uint8_t> file(copy.get(), size);
    for (int index : {0, 1, 2, -1, -32767}) {
        const auto icon = host::icon::extractIcon(file, index);
        if (!icon) continue;
        if (!icon->valid()) __builtin_trap();
        const auto encoded = host::icon::encodeIconFile(*icon);
        if (!encoded) __builtin_trap();
        const auto again = host::icon::extractIcon(std::span(encoded->data(), encoded->size()), 0);
        if (!again || again->width != 32 || again->height != 32) __builtin_trap();
    }
    // The same bytes as a file a user picks (pictures too).
    if (const auto icon = host::icon::extractFileIcon(file); icon && !icon->valid()) __builtin_trap();
    return 0;
}
