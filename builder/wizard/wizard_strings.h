#pragma once
// The build wizard's texts, exactly as its pages (the progress page's
// cancel question among them) show them (message insert syntax).

#include "host/win/string_table.h"

namespace builder::wizard {

inline constexpr host::StringEntry kWizardStringEntries[] = {
    {117, "[Calculating]"},
    {119, "No drives are currently available."},
    {122, "Name"},
    {123, "Cache File"},
    {125, "Click OK to confirm cancelling the cache operation."},
    {138, "No CD drives are currently configured."},
    {139, "There are no CD drives containing data discs. \nInsert a data disc and click Retry."},
    {145, "Directory specified does not exist"},
    {146, "Directory specified is not valid"},
    {159, "Pause"},
    {160, "Resume"},
    {161, " ... Build Process Paused ..."},
    {204, "You cannot use UNC and drive letter designators together!"},
    {205, "Invalid destination drive letter"},
    {206, "The destination drive is read-only!"},
    {211, "%1!s! - Selecting the Source"},
    {212, "%1!s! - Selecting the Destination"},
    {214, "%1!s! - Data Tracks Image Options"},
    {217, "%1!s! - Managing Images"},
    {218, "%1!s! - Build Image Options"},
    {219, "%1!s! - Build Options"},
    // This system's own: the destination page's question before a build
    // would replace files that exist.
    {902, "These files exist and the build would replace them:\n\n%1!s!\n\nReplace them?"},
    // ... and the page's refusal of a file another queued job writes too.
    {904, "The image's name is too long for the files the build writes on this drive.\n\nChoose a name of "
          "at most %1!d! characters."},
    {903, "Another image in the list would also write this file:\n\n%1!s!\n\nChoose another destination for this image."},
};
inline constexpr host::StringTable kWizardStrings{"solbuild", kWizardStringEntries, host::StringSyntax::Insert};
static_assert(kWizardStrings.hasUniqueIds());

inline constexpr const char* kWelcomeCaption = "Welcome to Solvane image builder";

}  // namespace builder::wizard
