/*
 * Looks up values in Windows-style profile (.ini) files. readDosFile picks where the bytes come
 * from: a raw CD-ROM drive's disc file system when the DOS path names one, otherwise the host file
 * the drive map gives, read whole. profileValue then scans those bytes line by line and returns
 * the first value whose section and key match. GetPrivateProfileString joins the two and falls
 * back to the default on any miss.
 */
#include "host/drives/profile.h"

#include <fstream>
#include <sstream>

#include "host/drives/cd_drive_files.h"
#include "host/drives/dos_path.h"
#include "host/drives/drives.h"

namespace host {

namespace {

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Only ASCII A–Z are folded, by adding 32; other bytes must match exactly.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> profileValue(std::string_view text, std::string_view section, std::string_view key) {
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // A last line without a newline is still read, and the loop then ends.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without ']' such as "[Setup" turns the section off, so its keys are skipped
            // until the next valid header.
            inSection = close != std::string_view::npos && sameIgnoringCase(trim(line.substr(1, close - 1)), section);
            continue;
        }
        const std::size_t equals = line.find('=');
        // Returning at the first match means a later duplicate key is ignored, though a repeated
        // section is searched again.
        if (!inSection || equals == std::string_view::npos || !sameIgnoringCase(trim(line.substr(0, equals)), key))
            continue;
        std::string_view value = trim(line.substr(equals + 1));
        // One pair of quotes is removed: "\"a b\"" gives a b; a lone '"' stays as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> readDosFile(std::string_view dosPath) {
    const char letter = DosPath::driveLetter(dosPath);
    if (letter) {
        const auto drive = Drives::find(letter);
        // Only raw CD-ROM drives go through the disc reader; other CD-ROM drives fall through to
        // the host path.
        if (drive && drive->type == DRIVE_CDROM && drive->raw) {
            LONG error = 0;
            return cd::readCdFile(dosPath, &error);
        }
    }
    const auto path = DosPath::toHost(dosPath);
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    std::string_view dosPath) {
    const auto text = readDosFile(dosPath);
    if (!text) return std::string(defaultValue);
    return profileValue(*text, section, key).value_or(std::string(defaultValue));
}

}  // namespace host
