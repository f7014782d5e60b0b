// The container's icon file: one 32 x 32 image, 4 bits per pixel in the VGA
// palette, with its AND mask. Fields are stored one by one, little-endian.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "host/icon/icon.h"
#include "host/icon/icon_image.h"
#include "host/ipc/wire.h"

namespace host::icon {

using host::wire::storeLe16;
using host::wire::storeLe32;

namespace {

constexpr int kSide = 32;
constexpr std::size_t kDirectoryBytes = 22;  // 6-byte header and one 16-byte entry
constexpr std::size_t kPaletteAt = kDirectoryBytes + kInfoHeaderBytes;  // 62
constexpr std::size_t kColourAt = kPaletteAt + 16 * 4;                  // 126
constexpr std::size_t kColourStride = kSide / 2;
constexpr std::size_t kMaskAt = kColourAt + kColourStride * kSide;  // 638
constexpr std::size_t kMaskStride = kSide / 8;
static_assert(kMaskAt + kMaskStride * kSide == kIconFileBytes);

using FileBytes = std::array<std::uint8_t, kIconFileBytes>;

void putHeaders(FileBytes& f) {
    // Icon directory: reserved, type 1 (icon), one image.
    storeLe16(&f[0], 0);
    storeLe16(&f[2], 1);
    storeLe16(&f[4], 1);
    // Its entry: 32 x 32, 16 colours, 1 plane, 4 bits, image size and offset.
    f[6] = kSide;
    f[7] = kSide;
    f[8] = 16;
    f[9] = 0;
    storeLe16(&f[10], 1);
    storeLe16(&f[12], 4);
    storeLe32(&f[14], kIconFileBytes - kDirectoryBytes);
    storeLe32(&f[18], kDirectoryBytes);
    // BITMAPINFOHEADER; the height counts the colour image and the mask.
    storeLe32(&f[22], kInfoHeaderBytes);
    storeLe32(&f[26], kSide);
    storeLe32(&f[30], 2 * kSide);
    storeLe16(&f[34], 1);
    storeLe16(&f[36], 4);
    // Compression, image size, resolutions and colour counts stay 0.
    for (std::size_t i = 0; i < kVgaPalette.size(); ++i) {
        const std::uint32_t c = kVgaPalette[i];
        std::uint8_t* q = &f[kPaletteAt + 4 * i];
        q[0] = c & 0xFF;          // blue
        q[1] = (c >> 8) & 0xFF;   // green
        q[2] = (c >> 16) & 0xFF;  // red
        q[3] = 0;
    }
}

void putPixels(FileBytes& f, const Icon& icon) {
    for (int y = 0; y < kSide; ++y) {
        // Rows are stored bottom row first.
        const std::size_t row = static_cast<std::size_t>(kSide - 1 - y);
        for (int x = 0; x < kSide; ++x) {
            const std::uint32_t p = icon.at(x, y);
            const bool transparent = (p >> 24) < 128;
            const int index = transparent ? 0 : nearestVgaIndex(p);
            f[kColourAt + kColourStride * row + x / 2] |=
                static_cast<std::uint8_t>(x % 2 ? index : index << 4);
            if (transparent) f[kMaskAt + kMaskStride * row + x / 8] |= 0x80 >> (x % 8);
        }
    }
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Creates a new file beside `path` for writing; its name goes to `tempPath`.
int createTemp(const std::string& path, std::string& tempPath) {
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".~%08x", static_cast<unsigned>(random()));
        tempPath = path + suffix;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

std::optional<FileBytes> encodeIconFile(const Icon& icon) {
    if (!icon.valid()) return std::nullopt;
    FileBytes f{};
    putHeaders(f);
    putPixels(f, scaleIcon(icon, kSide, kSide));
    return f;
}

bool writeIconFile(const std::string& path, const Icon& icon) {
    const auto bytes = encodeIconFile(icon);
    if (!bytes) return false;
    std::string tempPath;
    const int fd = createTemp(path, tempPath);
    if (fd < 0) return false;
    const bool written = writeAll(fd, bytes->data(), bytes->size());
    const bool closed = ::close(fd) == 0;
    if (written && closed && std::rename(tempPath.c_str(), path.c_str()) == 0) return true;
    ::unlink(tempPath.c_str());
    return false;
}

}  // namespace host::icon
