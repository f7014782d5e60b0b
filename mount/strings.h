/*
 * Maps each resource id to its English text in one constexpr table that is checked for repeated
 * ids at compile time. It also names the application and the text for an entry that cannot be
 * opened. Callers show a text by passing its id to the message helpers, as startup.cpp does.
 * startup_test compares several texts word for word, so rewording them changes what those tests
 * expect.
 */
#pragma once
// The mount manager's string table: every text it shows, by resource id,
// with plain sequential placeholders ("%s", "%d", "%c").

#include "host/win/string_table.h"

namespace mount {

inline constexpr unsigned IDS_MAGIC = 61204;
inline constexpr unsigned IDS_NOT_A_CONTAINER = 61205;
inline constexpr unsigned IDS_TRAY_TIP = 61207;
inline constexpr unsigned IDS_COL_DESCRIPTION = 61209;
inline constexpr unsigned IDS_COL_FILE_NAME = 61210;
inline constexpr unsigned IDS_COL_IN_USE = 61211;
inline constexpr unsigned IDS_COL_COMPRESSED = 61212;
inline constexpr unsigned IDS_COL_SIZE = 61213;
inline constexpr unsigned IDS_COL_DATE = 61214;
inline constexpr unsigned IDS_DEFAULT_DRIVE = 61215;
inline constexpr unsigned IDS_YES = 61216;
inline constexpr unsigned IDS_NO = 61217;
inline constexpr unsigned IDS_CD_ROMS_CHANGED = 61218;
inline constexpr unsigned IDS_NO_PROPERTIES_SELECTION = 61219;
inline constexpr unsigned IDS_NO_DRIVE_AVAILABLE = 61220;
inline constexpr unsigned IDS_OLE_FAILED = 61221;
inline constexpr unsigned IDS_MY_COMPUTER = 61222;
inline constexpr unsigned IDS_SEARCHING = 61223;
// %d takes an int: 12 gives "12 Files Found".
inline constexpr unsigned IDS_FILES_FOUND = 61224;
inline constexpr unsigned IDS_DELETE_INSERTED = 61227;
inline constexpr unsigned IDS_SHARING_VIOLATION = 61228;
inline constexpr unsigned IDS_COL_DRIVE = 61230;
inline constexpr unsigned IDS_NO_DISC = 61231;
// The \n splits the text into three lines, and the third line begins with a space.
inline constexpr unsigned IDS_USAGE = 61233;
// Both %s are filled left to right, so the argument order must follow the sentence.
inline constexpr unsigned IDS_UNABLE_TO_INSERT = 61234;
inline constexpr unsigned IDS_DRIVE = 61235;
inline constexpr unsigned IDS_UNABLE_TO_EJECT = 61236;
inline constexpr unsigned IDS_UNAVAILABLE = 61238;
inline constexpr unsigned IDS_DRIVE_COUNT_CHANGED = 61239;
inline constexpr unsigned IDS_NO_ICON = 61242;
// One string holding several patterns separated by ';'.
inline constexpr unsigned IDS_ICON_PATTERNS = 61243;
inline constexpr unsigned IDS_ICON_FILES = 61244;
// ReadAheadCheck asks this and IDS_RESTART_QUESTION with Yes/No buttons, and the tests check both
// the texts and the buttons exactly.
inline constexpr unsigned IDS_READ_AHEAD_QUESTION = 61247;
inline constexpr unsigned IDS_RESTART_QUESTION = 61248;
// When NeedReboot is set, the test expects this text to be followed by a blank line and
// IDS_REBOOT_HINT's text.
inline constexpr unsigned IDS_NEED_REBOOT = 61249;
// %c takes a single letter: 'E' gives "(E:)".
inline constexpr unsigned IDS_DRIVE_TEXT = 61250;
inline constexpr unsigned IDS_NA = 61251;
// Texts of this port that the Windows program had no need for.
inline constexpr unsigned IDS_PATH_HAS_SEMICOLON = 61260;
inline constexpr unsigned IDS_NO_DOS_PATH = 61261;
inline constexpr unsigned IDS_NO_DRIVE_SERVICE = 61262;
// %c receives a letter, so callers pass a character, not a string.
inline constexpr unsigned IDS_LETTER_IN_USE = 61280;
// The doubled backslashes are C++ escapes; the example path shows single backslashes.
inline constexpr unsigned IDS_BACKSLASHES_STRIPPED = 61281;
// Three placeholders filled in order: a letter, then two strings.
inline constexpr unsigned IDS_NOT_PRESENTED = 61282;
inline constexpr unsigned IDS_REBOOT_HINT = 61283;
inline constexpr unsigned IDS_REGISTRY_WRITE_FAILED = 61284;
// Numbered 61263, out of sequence with its neighbours; nothing in this file depends on id order.
inline constexpr unsigned IDS_BUILDER_FAILED = 61263;
inline constexpr unsigned IDS_RESTART_SERVICE_NOW = 61286;
inline constexpr unsigned IDS_RESTART_FAILED = 61287;
inline constexpr unsigned IDS_FILE_PROPERTIES = 115;
inline constexpr unsigned IDS_DEVICE_PROPERTIES = 129;
inline constexpr unsigned IDS_READY = 57345;
// The framework's own message for a number typed outside its range.
inline constexpr unsigned IDS_INT_RANGE = 61713;

// Each id declared above has exactly one entry here, so a new id must be added both above and in
// this table.
inline constexpr host::StringEntry kStringEntries[] = {
    {IDS_MAGIC, "TWK V1.0"},
    {IDS_NOT_A_CONTAINER, "File is not a Solvane File"},
    {IDS_TRAY_TIP, "Solvane"},
    {IDS_COL_DESCRIPTION, "Description"},
    {IDS_COL_FILE_NAME, "File Name"},
    {IDS_COL_IN_USE, "In Use"},
    {IDS_COL_COMPRESSED, "Data Compressed"},
    {IDS_COL_SIZE, "Size (MB)"},
    {IDS_COL_DATE, "Date Created"},
    {IDS_DEFAULT_DRIVE, "Default Drive"},
    {IDS_YES, "Yes"},
    {IDS_NO, "No"},
    {IDS_CD_ROMS_CHANGED,
     "The number of CD-ROM drives has been changed.  You must reboot your machine before the drives will become "
     "available."},
    {IDS_NO_PROPERTIES_SELECTION, "No Solvane file has been selected to display properties for."},
    {IDS_NO_DRIVE_AVAILABLE,
     "Unable to auto insert the Solvane file.  There is no default drive defined and no drives currently "
     "available."},
    {IDS_OLE_FAILED, "Ole Initalization Failed"},
    {IDS_MY_COMPUTER, "My Computer"},
    {IDS_SEARCHING, "Searching"},
    {IDS_FILES_FOUND, "%d Files Found"},
    {IDS_DELETE_INSERTED,
     "The Solvane file you are trying to delete is currently inserted in a drive.  This operation will eject the "
     "Solvane file.  Do you want to continue?"},
    {IDS_SHARING_VIOLATION, "Sharing violation.  The Solvane file is currently in use or is read only."},
    {IDS_COL_DRIVE, "Drive"},
    {IDS_NO_DISC, "No Disc In Drive"},
    {IDS_USAGE,
     "Usage: <container file name> [/E] [/V] [/D:drive letter] or [/U:unit number]\nWhere /E = eject Solvane\n "
     "/V = verbose (display error messages)"},
    {IDS_UNABLE_TO_INSERT, "Unable to insert %s in %s"},
    {IDS_DRIVE, "drive"},
    {IDS_UNABLE_TO_EJECT, "Unable to eject disc from %s"},
    {IDS_UNAVAILABLE, "This Solvane file is currently unavailable."},
    {IDS_DRIVE_COUNT_CHANGED,
     "The number of drives has changed.  You must reboot before Solvane drives can be used."},
    {IDS_NO_ICON, "Unable to extract the icon from the selected file."},
    {IDS_ICON_PATTERNS, "*.exe;*.dll;*.ico;*.png;*.svg"},
    {IDS_ICON_FILES, "Icon Files"},
    {IDS_READ_AHEAD_QUESTION,
     "Your system has CD-ROM read-ahead caching enabled.  In order to use Solvane drives this must be "
     "disabled.  Do you want to disable read-ahead caching now?"},
    {IDS_RESTART_QUESTION,
     "You must restart your computer before the new settings will take effect.\nDo you want to restart your "
     "computer now?"},
    {IDS_NEED_REBOOT,
     "Your system settings have changed.  You must restart your computer before using Solvane drives."},
    {IDS_DRIVE_TEXT, "(%c:)"},
    {IDS_NA, "NA"},
    {IDS_PATH_HAS_SEMICOLON,
     "The path %s contains a ';'.  Solvane cannot keep such a file in its catalogue; rename the file or its "
     "folder."},
    {IDS_NO_DOS_PATH, "The file %s is not on any drive of the host root, so Solvane cannot name it."},
    {IDS_NO_DRIVE_SERVICE, "The Solvane drives are not available: %s."},
    {IDS_LETTER_IN_USE,
     "Drive letter %c: is in use by another drive.  The Solvane drive letters were not changed; choose a start "
     "letter whose range holds no other drive."},
    {IDS_BACKSLASHES_STRIPPED,
     "%s is not a complete DOS path: the shell removed its backslashes.  Put the path in single quotes, e.g. "
     "solmount 'C:\\IMAGES\\GAME.TWK' /D:E"},
    {IDS_NOT_PRESENTED, "Drive %c: holds no disc: the drive service cannot present %s: %s"},
    {IDS_REBOOT_HINT, "On this host, run 'solhost reboot' to restart the Solvane drive service in its place."},
    {IDS_REGISTRY_WRITE_FAILED, "Unable to store %s in the registry: %s.  The change was not saved."},
    {IDS_BUILDER_FAILED, "Unable to start the image builder %s: %s."},
    {IDS_RESTART_SERVICE_NOW,
     "On this host the restart is 'solhost reboot', which restarts the Solvane drive service.  Do you want to "
     "restart the drive service now?"},
    {IDS_RESTART_FAILED, "Unable to restart the drive service with %s: %s."},
    {IDS_FILE_PROPERTIES, "Solvane File Properties"},
    {IDS_DEVICE_PROPERTIES, "Device Properties"},
    {IDS_READY, "Ready"},
    {IDS_INT_RANGE, "Please enter an integer between %d and %d."},
};

// Built from kStringEntries under Printf syntax, so each text's placeholders take their arguments
// in the order they appear.
inline constexpr host::StringTable kStrings{"solmount", kStringEntries, host::StringSyntax::Printf};
// Evaluated at compile time, so a repeated id in kStringEntries stops the build.
static_assert(kStrings.hasUniqueIds());

// The application name: the main window's title and every message box's caption.
inline constexpr const char* kAppName = "Solvane";
// The description of an entry whose file cannot be opened.
inline constexpr const char* kNotAvailable = "Not Available";

}  // namespace mount
