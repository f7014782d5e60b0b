#pragma once
// The texts of the two panes, row by row, as the views show them: the drive
// list (drive letter in parentheses and the label of the container it holds)
// and the container list's seven report columns. The GUI's models and the
// window-less solmount both draw from these.

#include <array>
#include <string>

#include "mount/mount_doc.h"

namespace mount {

inline constexpr int kContainerColumns = 7;
using ContainerRow = std::array<std::string, kContainerColumns>;

// Column 0 "(E:)" and column 1 the label, or "No Disc In Drive".
std::array<std::string, 2> DriveRow(const CMountDoc& doc, int unit);
std::array<std::string, 2> DriveHeadings();

// Description (or path), file name, default drive, in use, data compressed,
// size in megabytes, date created.
ContainerRow ContainerRowText(const CContainerEntry& entry);
ContainerRow ContainerHeadings();

// Both panes as a plain-text table for a terminal.
std::string FormatPanes(const CMountDoc& doc);

}  // namespace mount
