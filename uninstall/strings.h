/*
 * Maps six message ids to their German texts; the uninstaller fetches each text and caption by id
 * through kStrings. The static_assert makes a duplicate id fail to compile.
 */
#pragma once
// The uninstaller's string table. Its user interface is German.

#include "host/win/string_table.h"

namespace uninstall {

inline constexpr unsigned kConfirmUninstall = 102;
inline constexpr unsigned kConfirmUninstallCaption = 103;
inline constexpr unsigned kBadWordCount = 104;
inline constexpr unsigned kBadWordCountCaption = 105;
// The container pair puts the caption before the text, unlike the other two pairs, so callers name
// both ids explicitly.
inline constexpr unsigned kConfirmContainersCaption = 106;
inline constexpr unsigned kConfirmContainers = 107;

inline constexpr host::StringEntry kStringEntries[] = {
    {kConfirmUninstall, "Sind Sie sicher, daß Sie die ausgewählte Anwendung komplett löschen möchten?"},
    {kConfirmUninstallCaption, "Bitte Löschen bestätigen"},
    {kBadWordCount, "Ungültige Wertanzahl angegeben."},
    {kBadWordCountCaption, "Fehler in der Kommandozeile"},
    {kConfirmContainersCaption, "Bitte bestätigen Sie den Löschvorgang der Containerdatei"},
    {kConfirmContainers, "Möchten Sie die Containerdatei löschen?"},
};
inline constexpr host::StringTable kStrings{"solremove", kStringEntries, host::StringSyntax::Insert};
static_assert(kStrings.hasUniqueIds());

}  // namespace uninstall
