#pragma once
// What the container list does with its rows beyond showing them: the order
// of a column click, the rule for an edited label, and files dropped on the
// window.

#include <string>
#include <string_view>
#include <vector>

#include "mount/container_entry.h"

namespace mount {

class CMountDoc;

// Compares two entries by report column 0-6: description, path and date text
// byte-wise, default drives as signed characters, entries in no drive before
// entries in a drive, uncompressed before compressed (format word 1 or 3),
// sizes unsigned. Negative, zero or positive. Sorting is ascending only.
int CompareEntries(const CContainerEntry& a, const CContainerEntry& b, int column);

// A label edit that ended with `text`: when it differs from the entry's path
// it becomes the description (SetDescription). True when it was written.
bool ApplyLabelEdit(CMountDoc& doc, int index, std::string_view text);

// Files dropped on the window (host paths): each that has a DOS path and
// passes the container test is added to the catalogue; others are ignored.
// The number of paths that passed.
int AddDroppedFiles(CMountDoc& doc, const std::vector<std::string>& hostPaths);

}  // namespace mount
