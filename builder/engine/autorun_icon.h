#pragma once
// The icon a disc shows for itself (the icon= line of its AUTORUN.INF),
// saved beside the container as its 32 x 32, 16-colour icon file.

#include <optional>
#include <string>
#include <string_view>

namespace builder::engine {

struct AutorunIcon {
    std::string file;  // DOS path on the disc, "G:\SETUP.EXE"
    int index = 0;     // which icon of the file
};

// The icon that the AUTORUN.INF text names for the disc in drive `letter`:
// the value of icon= in [autorun], cut at a comma, with the digit after the
// comma as the index (0 when none follows). A value without a leading '\'
// is taken from the disc's root. nullopt when there is no icon= line.
std::optional<AutorunIcon> ParseAutorunIcon(std::string_view autorunText, char letter);

// Reads X:\AUTORUN.INF of the disc in drive `letter` and writes the icon
// it names as the icon file of `containerPath`. False, writing nothing, when
// the disc names no icon or the icon cannot be extracted or written.
bool SaveAutorunIcon(char letter, std::string_view containerPath);

}  // namespace builder::engine
