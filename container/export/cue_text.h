#pragma once
// The cue sheet of an export plan: one FILE line for the binary file, then
// each track with its mode, flags, session, pregap and index points.

#include <string>

#include "container/export/export_plan.h"

namespace container::exporting {

// `binName`: the binary file's name as the FILE line gives it (no folder).
std::string cueSheetText(const ExportPlan& plan, const std::string& binName);

// "MM:SS:FF" of a sector count (75 frames a second).
std::string cueTime(std::uint64_t sectors);

}  // namespace container::exporting
