#pragma once
// Test icons made in the tests themselves (header only; included by tests and
// by the seed generator, never by the library): DIB and PNG icon images, icon
// files, and minimal PE32 / PE32+ files with a resource section.

#include <png.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/icon/icon.h"
#include "host/ipc/wire.h"

namespace host::icon::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    host::wire::storeLe16(&b[at], v);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    host::wire::storeLe32(&b[at], v);
}

// An icon whose pixels come from `colour(x, y)` (ARGB).
template <typename F>
Icon makeIcon(int width, int height, F colour) {
    Icon icon;
    icon.width = width;
    icon.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) icon.pixels.push_back(colour(x, y));
    return icon;
}

inline Icon solidIcon(int side, std::uint32_t argb) {
    return makeIcon(side, side, [&](int, int) { return argb; });
}

// Four opaque quadrants in VGA colours (red, green, blue, yellow) with a
// transparent band along the top `clear` rows.
inline Icon quadrantIcon(int side, int clear = 0) {
    return makeIcon(side, side, [&](int x, int y) -> std::uint32_t {
        if (y < clear) return 0x00000000;
        const bool right = x >= side / 2, bottom = y >= side / 2;
        const std::uint32_t rgb =
            bottom ? (right ? 0xFFFF00 : 0x0000FF) : (right ? 0x00FF00 : 0xFF0000);
        return 0xFF000000 | rgb;
    });
}

struct IconImage {
    int width = 0;
    int height = 0;
    int bits = 0;
    Bytes data;
};

inline std::size_t rowBytes(int width, int bits) {
    return (std::size_t(width) * bits + 31) / 32 * 4;
}

// `icon` as a DIB icon image of `bits` per pixel. Up to 8 bits the palette is
// the icon's distinct opaque colours (which must fit). The mask is set where
// alpha < 128. With `alpha` false a 32-bit image stores alpha 0 everywhere
// (the old style, where the mask decides).
inline IconImage dibImage(const Icon& icon, int bits, bool alpha = true) {
    std::vector<std::uint32_t> palette;
    if (bits <= 8) {
        std::set<std::uint32_t> distinct;
        for (std::uint32_t p : icon.pixels)
            if ((p >> 24) >= 128) distinct.insert(p & 0xFFFFFF);
        palette.assign(distinct.begin(), distinct.end());
        if (palette.empty()) palette.push_back(0);
        assert(palette.size() <= (1u << bits));
    }
    const std::size_t stride = rowBytes(icon.width, bits), maskStride = rowBytes(icon.width, 1);
    const std::size_t pixelsAt = 40 + 4 * palette.size();
    const std::size_t maskAt = pixelsAt + stride * icon.height;
    Bytes d(maskAt + maskStride * icon.height, 0);
    put32(d, 0, 40);
    put32(d, 4, icon.width);
    put32(d, 8, 2 * icon.height);
    put16(d, 12, 1);
    put16(d, 14, bits);
    put32(d, 32, bits <= 8 ? palette.size() : 0);
    for (std::size_t i = 0; i < palette.size(); ++i) put32(d, 40 + 4 * i, palette[i]);
    for (int y = 0; y < icon.height; ++y) {
        const std::size_t row = pixelsAt + stride * (icon.height - 1 - y);
        const std::size_t mrow = maskAt + maskStride * (icon.height - 1 - y);
        for (int x = 0; x < icon.width; ++x) {
            const std::uint32_t p = icon.at(x, y);
            if ((p >> 24) < 128) d[mrow + x / 8] |= 0x80 >> (x % 8);
            if (bits == 32) {
                put32(d, row + 4 * x, alpha ? p : p & 0xFFFFFF);
            } else if (bits == 24) {
                d[row + 3 * x] = p & 0xFF;
                d[row + 3 * x + 1] = (p >> 8) & 0xFF;
                d[row + 3 * x + 2] = (p >> 16) & 0xFF;
            } else {
                std::size_t index = 0;
                while (index < palette.size() && palette[index] != (p & 0xFFFFFF)) ++index;
                if (index == palette.size()) index = 0;  // under the mask
                const int perByte = 8 / bits;
                const int shift = bits * (perByte - 1 - x % perByte);
                d[row + x / perByte] |= static_cast<std::uint8_t>(index << shift);
            }
        }
    }
    return {icon.width, icon.height, bits, d};
}

// `icon` as a PNG icon image (RGBA, made with libpng).
inline IconImage pngImage(const Icon& icon) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = icon.width;
    png.height = icon.height;
    png.format = PNG_FORMAT_BGRA;
    Bytes bgra;
    for (std::uint32_t p : icon.pixels)
        for (int i = 0; i < 4; ++i) bgra.push_back((p >> (8 * i)) & 0xFF);
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&png, nullptr, &size, 0, bgra.data(), 0, nullptr);
    Bytes out(size);
    const int ok = png_image_write_to_memory(&png, out.data(), &size, 0, bgra.data(), 0, nullptr);
    assert(ok);
    (void)ok;
    out.resize(size);
    return {icon.width, icon.height, 32, out};
}

// The 6-byte directory header and the common first 12 bytes of an entry.
inline Bytes directory(const std::vector<IconImage>& images, std::size_t entryBytes) {
    Bytes d(6 + entryBytes * images.size(), 0);
    put16(d, 2, 1);
    put16(d, 4, static_cast<std::uint16_t>(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::size_t e = 6 + entryBytes * i;
        const IconImage& im = images[i];
        d[e] = im.width >= 256 ? 0 : im.width;
        d[e + 1] = im.height >= 256 ? 0 : im.height;
        d[e + 2] = im.bits < 8 ? 1 << im.bits : 0;
        put16(d, e + 4, 1);
        put16(d, e + 6, im.bits);
        put32(d, e + 8, static_cast<std::uint32_t>(im.data.size()));
    }
    return d;
}

// An icon file holding `images` in order.
inline Bytes icoFile(const std::vector<IconImage>& images) {
    Bytes f = directory(images, 16);
    for (std::size_t i = 0; i < images.size(); ++i) {
        put32(f, 6 + 16 * i + 12, static_cast<std::uint32_t>(f.size()));
        f.insert(f.end(), images[i].data.begin(), images[i].data.end());
    }
    return f;
}

// A resource: named (when `name` is not empty) or numbered.
struct Resource {
    std::u16string name;
    std::uint16_t id = 0;
    Bytes data;
};

// Where the pieces of a built resource section lie (offsets relative to it).
struct ResourceLayout {
    std::map<std::uint16_t, std::size_t> typeDir;                   // type id -> its directory
    std::map<std::uint16_t, std::vector<std::size_t>> languageDir;  // per type, per resource
    std::map<std::uint16_t, std::vector<std::size_t>> dataEntry;
};

// A resource section at `rva` with the given types (each a list of
// resources, named ones first as a linker writes them), one language each.
inline Bytes resourceSection(const std::map<std::uint16_t, std::vector<Resource>>& types,
                             std::uint32_t rva, ResourceLayout& layout) {
    std::size_t at = 16 + 8 * types.size();
    for (const auto& [type, list] : types) {
        layout.typeDir[type] = at;
        at += 16 + 8 * list.size();
    }
    for (const auto& [type, list] : types)
        for (std::size_t i = 0; i < list.size(); ++i, at += 24)
            layout.languageDir[type].push_back(at);
    for (const auto& [type, list] : types)
        for (std::size_t i = 0; i < list.size(); ++i, at += 16)
            layout.dataEntry[type].push_back(at);
    std::map<std::pair<std::uint16_t, std::size_t>, std::size_t> nameAt, dataAt;
    for (const auto& [type, list] : types)
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!list[i].name.empty()) nameAt[{type, i}] = at, at += 2 + 2 * list[i].name.size();
    for (const auto& [type, list] : types)
        for (std::size_t i = 0; i < list.size(); ++i) {
            at = (at + 3) & ~std::size_t{3};
            dataAt[{type, i}] = at;
            at += list[i].data.size();
        }
    Bytes s(at, 0);
    put16(s, 14, static_cast<std::uint16_t>(types.size()));
    std::size_t t = 0;
    for (const auto& [type, list] : types) {
        put32(s, 16 + 8 * t, type);
        put32(s, 16 + 8 * t + 4, 0x80000000u | layout.typeDir[type]);
        ++t;
        const std::size_t dir = layout.typeDir[type];
        std::uint16_t named = 0;
        for (const Resource& r : list) named += !r.name.empty();
        put16(s, dir + 12, named);
        put16(s, dir + 14, static_cast<std::uint16_t>(list.size() - named));
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Resource& r = list[i];
            if (!r.name.empty()) {
                const std::size_t n = nameAt[{type, i}];
                put16(s, n, static_cast<std::uint16_t>(r.name.size()));
                for (std::size_t c = 0; c < r.name.size(); ++c) put16(s, n + 2 + 2 * c, r.name[c]);
                put32(s, dir + 16 + 8 * i, 0x80000000u | n);
            } else {
                put32(s, dir + 16 + 8 * i, r.id);
            }
            const std::size_t lang = layout.languageDir[type][i], entry = layout.dataEntry[type][i];
            put32(s, dir + 16 + 8 * i + 4, 0x80000000u | lang);
            put16(s, lang + 14, 1);
            put32(s, lang + 16, 0x409);
            put32(s, lang + 20, entry);
            put32(s, entry, rva + dataAt[{type, i}]);
            put32(s, entry + 4, static_cast<std::uint32_t>(r.data.size()));
            std::copy(r.data.begin(), r.data.end(), s.begin() + dataAt[{type, i}]);
        }
    }
    return s;
}

struct PeFile {
    Bytes bytes;
    std::size_t peAt = 0x40;         // "PE\0\0"
    std::size_t sectionAt = 0;       // the .rsrc section header
    std::size_t resourceAt = 0x200;  // file offset of the resource section
    std::uint32_t resourceRva = 0x1000;
    ResourceLayout layout;
};

// An icon group: named (when `name` is not empty) or numbered.
struct Group {
    std::u16string name;
    std::uint16_t id = 0;
    std::vector<IconImage> images;
};

// A minimal PE file (one .rsrc section) whose icon groups are `groups`, in
// order. RT_ICON ids are handed out from `firstIconId` upwards, in reverse
// order within each group, so a lookup by position would find the wrong one.
inline PeFile peFile(const std::vector<Group>& groups, bool pe32plus = false,
                     std::uint16_t firstIconId = 1) {
    std::vector<Resource> icons, groupRes;
    std::uint16_t nextId = firstIconId;
    for (const Group& g : groups) {
        Bytes dir = directory(g.images, 14);
        for (std::size_t i = g.images.size(); i-- > 0;) {
            put16(dir, 6 + 14 * i + 12, nextId);
            icons.push_back({u"", nextId++, g.images[i].data});
        }
        groupRes.push_back({g.name, g.id, dir});
    }
    PeFile pe;
    const std::size_t optionalBytes = pe32plus ? 240 : 224;
    pe.sectionAt = pe.peAt + 24 + optionalBytes;
    Bytes section = resourceSection({{3, icons}, {14, groupRes}}, pe.resourceRva, pe.layout);
    const std::size_t rawSize = (section.size() + 0x1FF) & ~std::size_t{0x1FF};
    Bytes& f = pe.bytes;
    f.assign(pe.resourceAt + rawSize, 0);
    f[0] = 'M', f[1] = 'Z';
    put32(f, 0x3C, static_cast<std::uint32_t>(pe.peAt));
    f[pe.peAt] = 'P', f[pe.peAt + 1] = 'E';
    put16(f, pe.peAt + 4, pe32plus ? 0x8664 : 0x14C);
    put16(f, pe.peAt + 6, 1);
    put16(f, pe.peAt + 20, static_cast<std::uint16_t>(optionalBytes));
    put16(f, pe.peAt + 22, 0x2102);
    const std::size_t opt = pe.peAt + 24;
    put16(f, opt, pe32plus ? 0x20B : 0x10B);
    const std::size_t table = opt + (pe32plus ? 112 : 96);
    put32(f, table - 4, 16);
    put32(f, table + 16, pe.resourceRva);
    put32(f, table + 20, static_cast<std::uint32_t>(section.size()));
    std::copy_n(".rsrc", 5, f.begin() + pe.sectionAt);
    put32(f, pe.sectionAt + 8, static_cast<std::uint32_t>(section.size()));
    put32(f, pe.sectionAt + 12, pe.resourceRva);
    put32(f, pe.sectionAt + 16, static_cast<std::uint32_t>(rawSize));
    put32(f, pe.sectionAt + 20, static_cast<std::uint32_t>(pe.resourceAt));
    std::copy(section.begin(), section.end(), f.begin() + pe.resourceAt);
    return pe;
}

}  // namespace host::icon::testing
