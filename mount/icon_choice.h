#pragma once
// The choice of a container's own icon without its window: the first icon of
// the executable, library or icon file the user selects (or the PNG or SVG
// picture), and writing it as the container's 32 x 32 16-colour icon file
// beside the container, in the layout the image builder writes.

#include <optional>
#include <string>
#include <string_view>

#include "host/icon/icon.h"

namespace mount {

class IconChoice {
public:
    // Takes the icon of `hostPath` (host::icon::extractFileIcon). A file
    // without one leaves the earlier choice as it was; false then.
    bool Select(const std::string& hostPath);
    const std::optional<host::icon::Icon>& Chosen() const { return m_chosen; }

    // Writes the chosen icon as the icon file of the container at
    // `containerPath` (a DOS path). False without a chosen icon or when the
    // file cannot be written; the caller shows 61242 then.
    bool Write(std::string_view containerPath) const;

private:
    std::optional<host::icon::Icon> m_chosen;
};

}  // namespace mount
