#include "mount/command_line.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "common/drive_entries.h"
#include "common/drive_service.h"
#include "container/reader.h"
#include "host/drives/dos_path.h"
#include "host/registry/system.h"
#include "mount/container_entry.h"
#include "mount/messages.h"
#include "mount/mount_doc.h"
#include "mount/registry_writes.h"
#include "mount/strings.h"
#include "mount/upper_case.h"

namespace mount {
namespace {

std::vector<std::string> splitTokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == '/') {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

// "C:\..." or "\\SERVER\...": a DOS path that the processing reads as one file name.
bool isDosPath(std::string_view arg) {
    return (arg.size() >= 3 && arg[1] == ':' && arg[2] == '\\') || arg.substr(0, 2) == "\\\\";
}

bool isOptionToken(std::string_view token) { return token.size() == 1 || (token.size() >= 2 && token[1] == ':'); }

// Decimal text as the C library reads it: leading digits, anything else gives 0.
long decimal(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

bool setupDrives(CMountDoc& doc, const CommandLine& line) {
    common::DriveList& drives = doc.Drives();
    const char start = line.startLetter.value_or(0);
    const int count = drives.count();
    bool ok = true;
    // Letters past Z do not exist: such a start letter changes nothing.
    if (start >= 'A' && start <= 'Z' && count > 0 && start > drives.letterOf(0) && start + count - 1 <= 'Z') {
        std::string letters;
        for (int unit = 0; unit < count; ++unit) letters += static_cast<char>(start + unit);
        char taken = 0;
        // NT takes the letters at once and never from another drive; the 95
        // kind's restart skips a taken letter by itself.
        if (!common::AssignDriveLetters(drives, doc.SystemKind(), letters, &taken)) {
            if (taken) ShowMessage(doc.Messages(), IDS_LETTER_IN_USE, {taken});
            else ShowWriteFailure(doc.Messages(), "the drive letters " + letters, "the registry did not take them");
            ok = false;
        }
    }
    // NT has no such setting (SetAutoInsert does nothing there).
    if (line.autoInsert && !common::SetAutoInsert(doc.SystemKind(), *line.autoInsert != 0 ? 1 : 0) &&
        doc.SystemKind() == host::VER_PLATFORM_WIN32_WINDOWS) {
        ShowWriteFailure(doc.Messages(), "AutoInsertNotification of the drive entries",
                         "the registry did not take it");
        ok = false;
    }
    return ok;
}

// After the rescan the drive service must present the file: a container it
// cannot open leaves the drive empty, so the assignment is taken back (the
// registry then says what the drive serves) and the file's problem is shown.
bool checkPresented(CMountDoc& doc, const CommandLine& line, int unit) {
    const auto status = common::queryService();
    const char letter = doc.Drives().letterOf(unit);
    if (!status || !letter) return true;  // no service to ask (already reported)
    const auto hostPath = host::DosPath::toHost(line.fileName);
    for (const common::ServiceDrive& drive : status->drives) {
        if (drive.letter != letter) continue;
        if (hostPath && drive.container == hostPath->string()) return true;
        std::string reason = "the drive service did not take it (its log, run/soldrive.log, says why)";
        if (!hostPath)
            reason = "the path names no file";
        else if (auto reader = container::ContainerReader::open(*hostPath); !reader)
            reason = reader.message();
        doc.ClearUnit(unit);
        doc.WriteAssignments();
        doc.RescanUnit(unit);
        if (line.verbose) ShowMessage(doc.Messages(), IDS_NOT_PRESENTED, {letter, line.fileName, reason});
        return false;
    }
    return true;
}

bool eject(CMountDoc& doc, const CommandLine& line) {
    int unit = -1;
    if (line.drive)
        unit = line.drive->empty() ? -1 : doc.Drives().unitOf((*line.drive)[0]);
    else if (line.unit)
        unit = decimal(*line.unit) < doc.Drives().count() ? static_cast<int>(decimal(*line.unit)) : -1;
    else if (const CContainerEntry* entry = doc.Entry(doc.FindEntry(line.fileName)))
        unit = entry->m_unit;
    const bool ejected = unit >= 0 && unit < doc.Drives().count() && doc.ClearUnit(unit);
    doc.WriteAssignments();
    doc.RescanUnit(unit);
    if (line.verbose && !ejected) ShowMessage(doc.Messages(), IDS_UNABLE_TO_EJECT, {DriveText(line)});
    return ejected;
}

bool insert(CMountDoc& doc, const CommandLine& line) {
    if (line.fileName.empty() || !IsContainerFile(line.fileName)) {
        if (line.verbose) ShowMessage(doc.Messages(), IDS_NOT_A_CONTAINER);
        return false;
    }
    int unit = -1;
    if (line.drive && !line.drive->empty()) {
        unit = doc.Drives().unitOf((*line.drive)[0]);  // not a virtual drive: no unit
    } else if (line.unit) {
        const long number = decimal(*line.unit);
        // Any number outside the drive list fails, a negative one too.
        unit = number < 0 || number >= doc.Drives().count() ? doc.Drives().count() : static_cast<int>(number);
    }
    const int inserted = doc.InsertByPath(line.fileName, unit);
    if (inserted >= 0) {
        doc.RescanUnit(inserted);
        return checkPresented(doc, line, inserted);
    }
    if (line.verbose) ShowMessage(doc.Messages(), IDS_UNABLE_TO_INSERT, {line.fileName, DriveText(line)});
    return false;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    if (!line.empty() && line.front() == '"') {
        line.remove_prefix(1);
        if (!line.empty() && line.back() == '"') line.remove_suffix(1);
    }
    return splitTokens(upperCase(line));
}

std::optional<std::vector<std::string>> TokensFromArguments(const std::vector<std::string>& args,
                                                           host::MessageBoxPort& messages) {
    std::vector<std::string> tokens;
    for (const std::string& arg : args) {
        if (host::DosPath::lostBackslashes(arg)) {
            ShowMessage(messages, IDS_BACKSLASHES_STRIPPED, {arg});
            return std::nullopt;
        }
        if (isDosPath(arg)) {
            tokens.push_back(upperCase(arg));
            continue;
        }
        std::vector<std::string> pieces = SplitCommandLine(arg);
        bool options = !pieces.empty();
        for (const std::string& piece : pieces) options = options && isOptionToken(piece);
        std::error_code ec;
        const bool hostPath = !options && (arg.find('/') != std::string::npos ||
                                           std::filesystem::is_regular_file(arg, ec));
        if (!hostPath) {
            tokens.insert(tokens.end(), pieces.begin(), pieces.end());
            continue;
        }
        auto dos = host::DosPath::fromHost(std::filesystem::absolute(arg, ec).lexically_normal());
        if (!dos) {
            ShowMessage(messages, IDS_NO_DOS_PATH, {arg});
            return std::nullopt;
        }
        // Kept as the host names it: upper-cased, a folder that differs only
        // in case (Images beside images) could be taken for the one meant.
        tokens.push_back(*dos);
    }
    return tokens;
}

CommandLine ParseTokens(const std::vector<std::string>& tokens) {
    CommandLine line;
    for (const std::string& token : tokens) {
        if (token == "E") {
            line.eject = true;
        } else if (token == "V") {
            line.verbose = true;
        } else if (token == "?") {
            line.usage = true;
            break;
        } else if (token.size() == 1) {
            continue;
        } else if (token[1] == ':') {
            const bool hasThird = token.size() >= 3;
            if (hasThird && token[2] == '\\') line.fileName = token;
            else if (token[0] == 'D') line.drive = token.substr(2);
            else if (token[0] == 'U') line.unit = token.substr(2);
            else if (token[0] == 'S' && hasThird) line.startLetter = token[2];
            else if (token[0] == 'A' && hasThird) line.autoInsert = token[2] - '0';
        } else {
            line.fileName = token;
        }
    }
    return line;
}

std::string DriveText(const CommandLine& line) {
    const std::optional<std::string>& argument = line.drive ? line.drive : line.unit;
    if (argument) return kStrings.text(IDS_DRIVE) + " " + *argument;
    return kStrings.text(IDS_DEFAULT_DRIVE);
}

bool ProcessCommandLine(CMountDoc& doc, const CommandLine& line) {
    if (line.usage) ShowMessage(doc.Messages(), IDS_USAGE);
    if (line.autoInsert || line.startLetter) return setupDrives(doc, line);
    if (line.eject) return eject(doc, line);
    if (line.usage && line.fileName.empty()) return true;  // only the usage was asked for
    return insert(doc, line);
}

}  // namespace mount
