#include "host/drives/rock_ridge.h"

#include <cstring>

#include "host/ipc/wire.h"

namespace host::iso9660 {

namespace {

constexpr std::size_t kMaxName = 254;

// The components of one SL entry appended to `link`; `continues` says
// whether the last component goes on in the next entry.
void appendLinkComponents(std::span<const unsigned char> data, std::string& link, bool& separate) {
    std::size_t at = 1;  // after the entry's flags
    while (at + 2 <= data.size()) {
        const unsigned char flags = data[at];
        const std::size_t length = data[at + 1];
        if (at + 2 + length > data.size()) return;
        if (separate) link.push_back('/');
        bool root = false;
        switch (flags & ~1u) {
        case 0: link.append(reinterpret_cast<const char*>(&data[at + 2]), length); break;
        case 2: link += "."; break;
        case 4: link += ".."; break;
        case 8: link += "/"; root = true; break;
        default: break;
        }
        // The next component starts after a '/', unless this one goes on or was the root.
        separate = !root && !(flags & 1);
        at += 2 + length;
    }
}

}  // namespace

RockRidge decodeRockRidge(std::span<const unsigned char> area) {
    RockRidge out;
    std::string name;
    bool named = false, truncated = false, separate = false;
    std::size_t at = 0;
    while (area.size() - at > 1) {
        if (area.size() - at < 4) break;
        const std::size_t length = area[at + 2];
        if (length < 4 || length > area.size() - at) return out.name.reset(), out;  // broken: no name from it
        const auto data = area.subspan(at + 4, length - 4);
        const char a = static_cast<char>(area[at]), b = static_cast<char>(area[at + 1]);
        at += length;
        if (a == 'R' && b == 'E') return out.name.reset(), out;  // marked relocated: shown under its recorded name
        if ((a == 'E' && b == 'R') || (a == 'T' && b == 'F')) out.present = true;
        if (a == 'P' && b == 'X' && data.size() >= 8) {
            out.mode = wire::loadLe32(data.data());
            out.present = true;
        }
        if (a == 'N' && b == 'M' && !data.empty()) {
            out.present = true;
            const unsigned char flags = data[0];
            if (truncated || (flags & ~7u)) continue;
            named = true;
            if (flags & 4) name += "..";
            else if (flags & 2) name += ".";
            else {
                const auto part = data.subspan(1);
                const std::size_t n = ::strnlen(reinterpret_cast<const char*>(part.data()), part.size());
                if (name.size() + part.size() >= kMaxName) {
                    truncated = true;
                    continue;
                }
                name.append(reinterpret_cast<const char*>(part.data()), n);
            }
            out.name = name;
        }
        if (a == 'S' && b == 'L' && !data.empty()) {
            if (!out.symlink) out.symlink.emplace();
            appendLinkComponents(data, *out.symlink, separate);
            // Components of a link that goes on in a later SL entry are separated as usual.
            if (!(data[0] & 1)) separate = false;
        }
    }
    if (!named || name.empty()) out.name.reset();
    return out;
}

}  // namespace host::iso9660
