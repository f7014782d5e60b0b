#pragma once
// The build wizard's texts, exactly as its pages (the progress page's
// cancel question among them) show them (message insert syntax).

#include "host/string_table.h"

namespace builder::wizard {

inline constexpr host::StringEntry kWizardStringEntries[] = {
    {117, "[Calculating]"},
    {119, "No drives are currently available."},
    {125, "Click OK to confirm cancelling the cache operation."},
    {145, "Directory specified does not exist"},
    {146, "Directory specified is not valid"},
    {204, "You cannot use UNC and drive letter designators together!"},
    {205, "Invalid destination drive letter"},
    {206, "The destination drive is read-only!"},
};
inline constexpr host::StringTable kWizardStrings{"solbuild", kWizardStringEntries, host::StringSyntax::Insert};
static_assert(kWizardStrings.hasUniqueIds());

}  // namespace builder::wizard
