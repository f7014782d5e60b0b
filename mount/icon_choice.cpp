/*
 * Keeps one chosen icon, which a later Select replaces only when the new file yields an icon.
 * Write turns the container's DOS icon path into a host path and writes the icon there.
 */
#include "mount/icon_choice.h"

#include "common/container_files.h"
#include "host/drives/dos_path.h"

namespace mount {

bool IconChoice::Select(const std::string& hostPath) {
    auto icon = host::icon::extractFileIcon(hostPath);
    if (!icon) return false;
    m_chosen = std::move(icon);
    return true;
}

bool IconChoice::Write(std::string_view containerPath) const {
    if (!m_chosen) return false;
    const auto target = host::DosPath::toHost(common::containerIconPath(containerPath));
    return target && host::icon::writeIconFile(target->string(), *m_chosen);
}

}  // namespace mount
