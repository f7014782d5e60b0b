/*
 * Builds the file tree that becomes a test disc's ISO 9660 file system, and the bytes of a small
 * icon. prepareTree either copies a given folder or writes two small text files, then adds the
 * autorun pair and a filler file when the options ask. The first failed write stops it, with a
 * message in *error. The filler and the icon come out byte for byte the same on every run.
 */
#include "tools/mkdisc/disc_files.h"

#include <fstream>

namespace mkdisc {

namespace fs = std::filesystem;

namespace {

// Appends the low `bytes` bytes of value, least significant first. For example, putLe(s, 744, 4)
// appends 0xE8, 0x02, 0, 0.
void putLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

bool writeFile(const fs::path& path, const std::string& bytes, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The comma expression stores the message and then returns false.
    if (!out.good()) return *error = "cannot write " + path.string(), false;
    return true;
}

// MiB of reproducible bytes that do not compress to nothing.
bool writeFiller(const fs::path& path, std::uint32_t mebibytes, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(1 << 20, '\0');
    // A fixed seed, with the state carried across blocks, makes the file identical on each run
    // while each MiB still differs.
    std::uint32_t state = 12345;
    for (std::uint32_t m = 0; m < mebibytes && out.good(); ++m) {
        for (std::size_t i = 0; i < block.size(); i += 4) {
            state = state * 1664525u + 1013904223u;
            // Every fourth word repeats a short pattern, so the data is partly compressible.
            std::uint32_t word = (i / 4) % 4 == 0 ? 0x20202020u : state;
            for (int k = 0; k < 4; ++k) block[i + k] = static_cast<char>(word >> (8 * k));
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out.good()) return *error = "cannot write " + path.string(), false;
    return true;
}

}  // namespace

std::string makeIcon() {
    std::string icon;
    putLe(icon, 0, 2), putLe(icon, 1, 2), putLe(icon, 1, 2);               // ICONDIR
    icon += std::string{32, 32, 16, 0};                                     // width, height, colours, reserved
    // The sizes add up to the header's 766 bytes. The directory takes 6 bytes and the entry 16, so
    // the image starts at offset 22. The 744-byte image holds a 40-byte header, a 64-byte palette,
    // 512 bytes of pixels and a 128-byte mask.
    putLe(icon, 1, 2), putLe(icon, 4, 2), putLe(icon, 744, 4), putLe(icon, 22, 4);
    // The height of 64 covers the colour image and the mask stacked, as icon bitmaps require. 640
    // is their combined size.
    putLe(icon, 40, 4), putLe(icon, 32, 4), putLe(icon, 64, 4);             // BITMAPINFOHEADER
    putLe(icon, 1, 2), putLe(icon, 4, 2), putLe(icon, 0, 4), putLe(icon, 640, 4);
    for (int i = 0; i < 4; ++i) putLe(icon, 0, 4);
    for (std::uint32_t c = 0; c < 16; ++c)                                  // palette
        putLe(icon, (c & 1 ? 0x800000 : 0) | (c & 2 ? 0x8000 : 0) | (c & 4 ? 0x80 : 0), 4);
    for (int y = 0; y < 32; ++y)                                            // colour image, 4 bits a pixel
        for (int x = 0; x < 32; x += 2) {
            auto pixel = [&](int px) {
                // Pixels whose squared distance from the centre lies between 64 and 196 (a radius
                // between 8 and 14) take palette entry 12. All others take entry 3.
                int d = (px - 16) * (px - 16) + (y - 16) * (y - 16);
                return d > 64 && d < 196 ? 12 : 3;
            };
            icon.push_back(static_cast<char>(pixel(x) << 4 | pixel(x + 1)));
        }
    // Each of the 32 mask rows holds 32 one-bit entries, which is 4 bytes per row and 128 in all.
    // Zero bits leave every pixel drawn.
    icon.append(128, '\0');                                                 // mask: all opaque
    return icon;
}

bool prepareTree(const Options& o, const fs::path& tree, std::string* error) {
    std::error_code ec;
    fs::create_directories(tree, ec);
    if (o.folder) {
        fs::copy(*o.folder, tree, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) return *error = "cannot copy folder " + o.folder->string() + ": " + ec.message(), false;
    } else {
        fs::create_directories(tree / "DOCS", ec);
        if (!writeFile(tree / "README.TXT", "A test disc made by mkdisc.\r\n", error) ||
            !writeFile(tree / "DOCS" / "NOTES.TXT", "Nothing to see here.\r\n", error))
            return false;
    }
    if (o.autorun && (!writeFile(tree / "AUTORUN.INF", "[autorun]\r\nopen=SETUP.EXE\r\nicon=DISC.ICO\r\n", error) ||
                      !writeFile(tree / "DISC.ICO", makeIcon(), error)))
        return false;
    if (o.fillerMiB && !writeFiller(tree / "FILLER.BIN", o.fillerMiB, error)) return false;
    return true;
}

}  // namespace mkdisc
