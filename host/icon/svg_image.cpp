// SVG pictures through librsvg, drawn by cairo into an image surface. The
// document comes from memory with no base location, so librsvg resolves no
// reference to another file or the network.

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <array>
#include <cstring>
#include <memory>

#include "host/icon/icon_image.h"

namespace host::icon {

namespace {

struct GObjectUnref {
    void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// Cairo keeps colours multiplied by alpha; an icon keeps them plain.
std::uint32_t unpremultiplied(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    if (a == 0) return 0;
    if (a == 255) return p;
    const auto channel = [a](std::uint32_t c) {
        return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
    };
    return (a << 24) | (channel((p >> 16) & 0xFF) << 16) | (channel((p >> 8) & 0xFF) << 8) |
           channel(p & 0xFF);
}

}  // namespace

bool looksLikeXml(std::span<const std::uint8_t> text) {
    std::size_t i = 0;
    static constexpr std::array<std::uint8_t, 3> kBom = {0xEF, 0xBB, 0xBF};
    if (text.size() >= kBom.size() && std::memcmp(text.data(), kBom.data(), kBom.size()) == 0)
        i = kBom.size();
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    return i < text.size() && text[i] == '<';
}

std::optional<Icon> renderSvgImage(std::span<const std::uint8_t> text, int side) {
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(
        rsvg_handle_new_from_data(text.data(), text.size(), &error));
    if (!handle) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
    // The document's own proportions are kept (its preserveAspectRatio, by
    // default centred), as render_document fits it into the viewport.
    const RsvgRectangle viewport{0, 0, static_cast<double>(side), static_cast<double>(side)};
    const bool drawn = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error);
    g_clear_error(&error);
    if (!drawn || cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_surface_flush(surface.get());

    // ARGB32 pixels are native-endian 32-bit values, rows `stride` bytes apart.
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    Icon icon;
    icon.width = side;
    icon.height = side;
    icon.pixels.resize(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            std::uint32_t p;
            std::memcpy(
                &p, data + static_cast<std::size_t>(y) * stride + 4 * static_cast<std::size_t>(x),
                sizeof p);
            icon.pixels[static_cast<std::size_t>(y) * side + x] = unpremultiplied(p);
        }
    }
    return icon;
}

}  // namespace host::icon
