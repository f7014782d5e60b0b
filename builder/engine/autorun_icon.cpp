/*
 * Turns a disc's AUTORUN.INF into an icon file beside the container. ParseAutorunIcon reads the
 * icon= value of [autorun] into a path on the disc and an icon index. SaveAutorunIcon reads the
 * INF and the file it names from the disc, extracts that icon and writes it to the container's
 * icon path. It gives up at the first step that fails.
 */
#include "builder/engine/autorun_icon.h"

#include <cstdint>
#include <span>

#include "common/container_files.h"
#include "host/drives/dos_path.h"
#include "host/icon/icon.h"
#include "host/drives/profile.h"

namespace builder::engine {

std::optional<AutorunIcon> ParseAutorunIcon(std::string_view autorunText, char letter) {
    auto value = host::profileValue(autorunText, "autorun", "icon");
    if (!value || value->empty()) return std::nullopt;
    AutorunIcon icon;
    if (const std::size_t comma = value->find(','); comma != std::string::npos) {
        // Only the one character after the comma counts: "setup.exe,2" gives index 2, while
        // "a.exe, 3" (a blank first) and a trailing comma both keep 0.
        if (comma + 1 < value->size() && (*value)[comma + 1] >= '0' && (*value)[comma + 1] <= '9')
            icon.index = (*value)[comma + 1] - '0';
        value->resize(comma);
    }
    // "ICON.ICO" and "\ICON.ICO" both lie in the disc's root.
    icon.file = std::string{letter, ':'} + (value->front() == '\\' ? "" : "\\") + *value;
    return icon;
}

bool SaveAutorunIcon(char letter, std::string_view containerPath) {
    const auto autorun = host::readDosFile(std::string{letter, ':', '\\'} + "autorun.inf");
    if (!autorun) return false;
    const auto named = ParseAutorunIcon(*autorun, letter);
    if (!named) return false;
    const auto bytes = host::readDosFile(named->file);
    if (!bytes) return false;
    const auto icon = host::icon::extractIcon(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
        named->index);
    if (!icon) return false;
    const auto target = host::DosPath::toHost(common::containerIconPath(containerPath));
    return target && host::icon::writeIconFile(target->string(), *icon);
}

}  // namespace builder::engine
