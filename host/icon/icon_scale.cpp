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

// The source span [first, last) that destination cell `i` of `to` covers;
// never empty, so growing repeats the nearest source pixel.
std::pair<int, int> span(int i, int from, int to) {
    const int first = static_cast<int>(static_cast<long>(i) * from / to);
    const int last = static_cast<int>(static_cast<long>(i + 1) * from / to);
    return {first, last > first ? last : first + 1};
}

// The average of a box of pixels. Colours are weighted by alpha so that the
// invisible colour under transparent pixels does not bleed into the edges.
std::uint32_t boxAverage(const Icon& icon, std::pair<int, int> xs, std::pair<int, int> ys) {
    std::uint64_t a = 0, r = 0, g = 0, b = 0, n = 0;
    for (int y = ys.first; y < ys.second; ++y) {
        for (int x = xs.first; x < xs.second; ++x) {
            const std::uint32_t p = icon.at(x, y);
            const std::uint32_t alpha = p >> 24;
            a += alpha;
            r += alpha * ((p >> 16) & 0xFF);
            g += alpha * ((p >> 8) & 0xFF);
            b += alpha * (p & 0xFF);
            ++n;
        }
    }
    if (a == 0) return 0;
    const auto channel = [&](std::uint64_t sum) {
        return static_cast<std::uint32_t>((sum + a / 2) / a);
    };
    const auto meanAlpha = static_cast<std::uint32_t>((a + n / 2) / n);
    return (meanAlpha << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

}  // namespace

Icon scaleIcon(const Icon& icon, int width, int height) {
    assert(icon.valid() && width > 0 && height > 0);
    if (icon.width == width && icon.height == height) return icon;
    Icon out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const auto ys = span(y, icon.height, height);
        for (int x = 0; x < width; ++x)
            out.pixels[static_cast<std::size_t>(y) * width + x] =
                boxAverage(icon, span(x, icon.width, width), ys);
    }
    return out;
}

}  // namespace host::icon
