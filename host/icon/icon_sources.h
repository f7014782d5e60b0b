#pragma once
// The two kinds of file icons come from: icon files and PE executables.

#include <optional>

#include "host/icon/byte_source.h"
#include "host/icon/icon.h"

namespace host::icon {

// True when the input starts like an icon file (reserved 0, type 1, count >= 1).
bool isIcoFile(const ByteSource& source);
// The icon of an icon file for index 0 (nullopt for any other index).
std::optional<Icon> extractFromIcoFile(const ByteSource& source, int index);

// True when the input starts with "MZ".
bool isMzFile(const ByteSource& source);
// The icon of group `index` of a PE file (see extractIcon in icon.h).
std::optional<Icon> extractFromPeFile(const ByteSource& source, int index);

}  // namespace host::icon
