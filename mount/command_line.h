#pragma once
// The mount manager's command line: insert a container into a virtual drive
// or eject it without a window, and the drive setup options.
//
//   solmount FILE [/E] [/V] [/D:x] [/U:n] [/S:x] [/A:n]
//
// Tokens are separated by blanks and slashes, so an option may be written
// with or without its slash. On this host the arguments arrive one by one:
// an argument that is a host path ("~/images/game.twk", "./x.twk") is turned
// into its DOS path first, and an argument that is a DOS path stays one token
// even when it holds blanks; every other argument is split as the rules say.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/win/message_box.h"

namespace mount {

class CMountDoc;

struct CommandLine {
    bool eject = false;
    bool verbose = false;
    bool usage = false;                   // "?" was read (reading stopped there)
    std::optional<std::string> drive;     // text after "D:"
    std::optional<std::string> unit;      // text after "U:"
    std::optional<char> startLetter;      // "S:x"
    std::optional<int> autoInsert;        // "A:n": n's code minus '0'
    std::string fileName;                 // the last file name token, upper case
};

// Steps 1 and 2 on a whole command line: one enclosing double quote dropped,
// upper case, split at blanks and slashes (empty tokens dropped).
std::vector<std::string> SplitCommandLine(std::string_view line);

// The tokens of the program's arguments, host paths converted to DOS paths.
// nullopt when a host path names no place that any drive reaches (61261), or
// when an argument is a DOS path whose backslashes the shell removed; the
// message has then been shown on `messages`.
std::optional<std::vector<std::string>> TokensFromArguments(const std::vector<std::string>& args,
                                                           host::MessageBoxPort& messages);

// Step 3: the meaning of each token, in order; reading stops after "?".
CommandLine ParseTokens(const std::vector<std::string>& tokens);

// Carries out a parsed command line on the document: usage message, drive
// setup mode, eject mode or insert mode, with their messages and rescans.
// True when the mode did what was asked (drive setup: the letters were free
// to take; eject: a container was taken out; insert: the drive service
// presents the container in its drive; when it cannot, the assignment is
// taken back and, with /V, the file's problem shown).
bool ProcessCommandLine(CMountDoc& doc, const CommandLine& line);

// The drive text of messages 61234 and 61236: "drive <argument>" for a drive
// or unit argument, else "Default Drive".
std::string DriveText(const CommandLine& line);

}  // namespace mount
