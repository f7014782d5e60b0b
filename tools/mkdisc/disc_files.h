#pragma once
// The files that go into a test disc's ISO 9660 file system.

#include <filesystem>
#include <string>

#include "tools/mkdisc/disc_layout.h"

namespace mkdisc {

// Fills `tree` with the options' folder (copied) or a small generated tree,
// plus AUTORUN.INF and DISC.ICO when asked and a FILLER.BIN of the asked
// size. False with *error when the folder cannot be copied or written.
bool prepareTree(const Options& options, const std::filesystem::path& tree, std::string* error);

// A 766-byte 32 x 32, 16-colour icon file (a ring on a plain ground).
std::string makeIcon();

}  // namespace mkdisc
