#include <algorithm>
#include <cassert>

#include "host/icon/icon.h"

namespace host::icon {

int nearestVgaIndex(std::uint32_t argb) {
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    int best = 0;
    int bestDistance = 0;
    for (int i = 0; i < static_cast<int>(kVgaPalette.size()); ++i) {
        const std::uint32_t c = kVgaPalette[i];
        const int dr = r - static_cast<int>((c >> 16) & 0xFF);
        const int dg = g - static_cast<int>((c >> 8) & 0xFF);
        const int db = b - static_cast<int>(c & 0xFF);
        const int distance = dr * dr + dg * dg + db * db;
        if (i == 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

namespace {

// One source pixel and the share of a destination cell it covers.
struct Tap {
    int source;
    std::uint64_t weight;
};

// For each destination cell along one axis, the source pixels it takes and
// their weights. Shrinking: a cell spans `from / to` source pixels; counted in
// units of 1 / to of a source pixel, pixel s covers [s*to, (s+1)*to) and cell
// i covers [i*from, (i+1)*from), so every overlap is an exact integer and
// partly covered pixels count by their share. Growing: the nearest pixel.
std::vector<std::vector<Tap>> axisTaps(int from, int to) {
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
        const std::int64_t begin = std::int64_t{i} * from, end = begin + from;
        if (to >= from) {
            taps[i].push_back({static_cast<int>(begin / to), 1});
            continue;
        }
        for (std::int64_t s = begin / to; s * to < end; ++s) {
            const std::int64_t overlap = std::min((s + 1) * to, end) - std::max(s * to, begin);
            if (overlap > 0)
                taps[i].push_back({static_cast<int>(s), static_cast<std::uint64_t>(overlap)});
        }
    }
    return taps;
}

// The weighted mean of the pixels two sets of taps select. Colours are
// weighted by alpha as well, so that the invisible colour under transparent
// pixels does not bleed into the edges. A cell's weights sum to the product
// of the two sides' ratios' numerators (at most 4096 * 4096); times 255 * 255
// that stays far inside 64 bits.
std::uint32_t weightedMean(const Icon& icon, const std::vector<Tap>& xs,
                           const std::vector<Tap>& ys) {
    std::uint64_t a = 0, r = 0, g = 0, b = 0, total = 0;
    for (const Tap& ty : ys) {
        for (const Tap& tx : xs) {
            const std::uint64_t w = tx.weight * ty.weight;
            const std::uint32_t p = icon.at(tx.source, ty.source);
            const std::uint64_t alpha = w * (p >> 24);
            a += alpha;
            r += alpha * ((p >> 16) & 0xFF);
            g += alpha * ((p >> 8) & 0xFF);
            b += alpha * (p & 0xFF);
            total += w;
        }
    }
    if (a == 0) return 0;
    const auto channel = [&](std::uint64_t sum) {
        return static_cast<std::uint32_t>((sum + a / 2) / a);
    };
    const auto meanAlpha = static_cast<std::uint32_t>((a + total / 2) / total);
    return (meanAlpha << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

}  // namespace

Icon scaleIcon(const Icon& icon, int width, int height) {
    assert(icon.width > 0 && icon.height > 0 && width > 0 && height > 0 &&
           icon.pixels.size() == static_cast<std::size_t>(icon.width) * icon.height);
    if (icon.width == width && icon.height == height) return icon;
    const auto columns = axisTaps(icon.width, width);
    const auto rows = axisTaps(icon.height, height);
    Icon out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.pixels[static_cast<std::size_t>(y) * width + x] =
                weightedMean(icon, columns[x], rows[y]);
    return out;
}

Icon fitIcon(const Icon& icon, int side) {
    if (icon.width == icon.height) return scaleIcon(icon, side, side);
    const int longer = std::max(icon.width, icon.height);
    const auto shorter = [&](int length) {
        return std::max(1, static_cast<int>((std::int64_t{length} * side + longer / 2) / longer));
    };
    const int width = icon.width == longer ? side : shorter(icon.width);
    const int height = icon.height == longer ? side : shorter(icon.height);
    const Icon scaled = scaleIcon(icon, width, height);
    Icon out;
    out.width = side;
    out.height = side;
    out.pixels.assign(static_cast<std::size_t>(side) * side, 0);
    const int left = (side - width) / 2, top = (side - height) / 2;
    for (int y = 0; y < height; ++y)
        std::copy_n(&scaled.pixels[static_cast<std::size_t>(y) * width], width,
                    &out.pixels[static_cast<std::size_t>(top + y) * side + left]);
    return out;
}

}  // namespace host::icon
