/*
 * Maps DOS paths to host paths and back through the drive map and the host root's unc folder.
 * toHost sorts a path by its form (the `\\?\` prefix, device name, UNC, absolute host path, drive
 * letter, root of the current drive, or relative), turns what follows into a clean list of
 * components with appendComponents, and resolveUnder walks that list under the drive's or share's
 * folder, matching names case-insensitively. fromHost goes the other way: it collects every drive
 * folder and UNC share folder in both their lexical and canonical forms, picks the deepest one
 * that is a prefix of the path, and rebuilds the rest with backslashes. A relative or
 * current-drive path in toHost asks fromHost for the current folder's DOS form first, so the two
 * directions depend on each other.
 */
#include "host/drives/dos_path.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "host/drives/drives.h"
#include "host/root/root.h"

namespace host {

namespace {

namespace fs = std::filesystem;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// strchr also matches the terminating NUL, but c == 0 is already caught by c < 32.
bool badDosChar(unsigned char c) { return c < 32 || std::strchr("<>:\"|?*", c) != nullptr; }

// Folds only ASCII letters, so bytes of 128 and above must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Splits `rest` at the separators into `parts`, applying "." and "..".
// `dos`: DOS rules for the characters and trailing dots/blanks.
LONG appendComponents(std::string_view rest, bool dos, std::vector<std::string>& parts) {
    std::size_t i = 0;
    // The `<=` bound lets the last piece be read even when it is empty. For example, "\A\..\B"
    // gives "", "A", ".." and "B", leaving only [B]; once i passes the end, the loop stops.
    while (i <= rest.size()) {
        std::size_t end = i;
        while (end < rest.size() && !(dos ? isSeparator(rest[end]) : rest[end] == '/')) ++end;
        std::string part(rest.substr(i, end - i));
        i = end + 1;
        // Compared before trimming, so "..." or ".. " is not a parent step; trimming reduces them
        // to "" and they are skipped.
        if (part == "..") {
            // parts holds only what this path has added, so an extra ".." fails instead of
            // stopping at the root.
            if (parts.empty()) return ERROR_BAD_PATHNAME;
            parts.pop_back();
            continue;
        }
        if (dos) {
            for (unsigned char c : part)
                if (badDosChar(c)) return ERROR_INVALID_NAME;
            if (part != ".")
                while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
        }
        if (part.empty() || part == ".") continue;
        parts.push_back(std::move(part));
    }
    return ERROR_SUCCESS;
}

// Once a component has no match, nothing below it can exist, so the rest is appended as written.
// For example, under /d, [IMAGES, new, X] becomes /d/images/new/X when only "images" exists.
fs::path resolveUnder(fs::path current, const std::vector<std::string>& parts) {
    bool matching = true;
    for (const auto& part : parts) {
        if (matching) {
            if (auto found = findCaseInsensitive(current, part)) {
                current = *found;
                continue;
            }
            matching = false;
        }
        current /= part;
    }
    return current;
}

std::optional<fs::path> fail(LONG* error, LONG code) {
    if (error) *error = code;
    return std::nullopt;
}

std::optional<fs::path> uncToHost(std::string_view rest, LONG* error) {
    // The share is the root: ".." may not climb above it.
    auto firstSep = rest.find_first_of("\\/");
    // `rest` starts after the leading two separators: for "SRV\SH\a" the first separator is at 3,
    // the second at 6, the server is "SRV", the share "SH", and below it is [a].
    auto secondSep = firstSep == std::string_view::npos ? firstSep : rest.find_first_of("\\/", firstSep + 1);
    std::string_view server = rest.substr(0, firstSep);
    std::string_view share = firstSep == std::string_view::npos
                                 ? std::string_view()
                                 : rest.substr(firstSep + 1, secondSep == std::string_view::npos ? secondSep
                                                                                                   : secondSep - firstSep - 1);
    if (server.empty() || share.empty() || server == "." || server == ".." || share == "." || share == "..")
        return fail(error, ERROR_BAD_PATHNAME);
    for (auto name : {server, share})
        for (unsigned char c : name)
            if (badDosChar(c)) return fail(error, ERROR_INVALID_NAME);
    std::vector<std::string> below;
    // Components below the share go into their own list, which starts empty, so a ".." cannot
    // climb above the share.
    if (secondSep != std::string_view::npos)
        if (LONG rc = appendComponents(rest.substr(secondSep + 1), true, below); rc != ERROR_SUCCESS)
            return fail(error, rc);
    // Server and share are also looked up case-insensitively, so an existing folder whose case
    // differs is used.
    auto shareRoot = resolveUnder(rootPath() / "unc", {std::string(server), std::string(share)});
    if (error) *error = ERROR_SUCCESS;
    return resolveUnder(shareRoot, below);
}

std::optional<fs::path> driveToHost(char letter, std::string_view rest, LONG* error) {
    std::vector<std::string> parts;
    // `rest` is everything after "X:", so "C:foo" resolves from the drive's folder, just like
    // "C:\foo".
    if (LONG rc = appendComponents(rest, true, parts); rc != ERROR_SUCCESS) return fail(error, rc);
    // The folder link alone answers the common case; the whole map is read
    // only to tell a missing drive from one without a folder.
    auto folder = Drives::folder(letter);
    // The whole map is consulted only on failure: a listed drive without a folder is
    // ERROR_NOT_READY, an unlisted one ERROR_PATH_NOT_FOUND.
    if (!folder) return fail(error, Drives::find(letter) ? ERROR_NOT_READY : ERROR_PATH_NOT_FOUND);
    if (error) *error = ERROR_SUCCESS;
    return resolveUnder(*folder, parts);
}

// `depth` counts the matched elements, "/" included: root /srv/c against /srv/c/x matches "/",
// "srv" and "c", so depth is 3.
bool isPrefix(const fs::path& root, const fs::path& path, std::size_t* depth) {
    auto r = root.begin();
    auto p = path.begin();
    std::size_t n = 0;
    for (; r != root.end(); ++r, ++p, ++n) {
        if (r->empty()) break;  // trailing separator of the root
        if (p == path.end() || *r != *p) return false;
    }
    *depth = n;
    return true;
}

fs::path normalAbsolute(const fs::path& path) {
    std::error_code ec;
    fs::path abs = path.is_absolute() ? path : fs::current_path(ec) / path;
    abs = abs.lexically_normal();
    // lexically_normal keeps a trailing separator ("/a/b/" has an empty filename), so it is
    // dropped here so that prefixes compare equal; "/" itself has no relative path and is kept.
    if (abs.has_relative_path() && abs.filename().empty()) abs = abs.parent_path();
    return abs;
}

struct Root {
    fs::path path;
    std::string dos;  // "C:" or "\\SERVER\SHARE"
};

std::vector<Root> knownRoots() {
    std::vector<Root> roots;
    auto addBoth = [&](const fs::path& path, const std::string& dos) {
        auto lexical = normalAbsolute(path);
        roots.push_back({lexical, dos});
        std::error_code ec;
        auto canonical = fs::weakly_canonical(lexical, ec);
        // Also adds the resolved form, so a path reached through a symlinked drive folder still
        // finds its drive.
        if (!ec && canonical != lexical) roots.push_back({normalAbsolute(canonical), dos});
    };
    for (const auto& entry : Drives::list())
        if (auto folder = Drives::folder(entry.letter)) addBoth(*folder, std::string{entry.letter, ':'});
    std::error_code ec;
    // Every directory two levels under unc/ becomes \\SERVER\SHARE, spelled as on disk; a missing
    // unc folder adds nothing.
    for (const auto& server : fs::directory_iterator(rootPath() / "unc", ec)) {
        std::error_code ec2;
        for (const auto& share : fs::directory_iterator(server.path(), ec2))
            if (share.is_directory(ec2))
                addBoth(share.path(), "\\\\" + server.path().filename().string() + "\\" + share.path().filename().string());
    }
    return roots;
}

}  // namespace

std::optional<fs::path> findCaseInsensitive(const fs::path& folder, std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    fs::path exact = folder / std::string(name);
    struct stat st;
    // lstat counts even a dangling symlink with the exact name as a match.
    if (::lstat(exact.c_str(), &st) == 0) return exact;
    std::optional<fs::path> best;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        auto candidate = entry.path().filename().string();
        // Among several case variants, the smallest by byte comparison wins, so the choice is the
        // same from one run to the next.
        if (iequals(candidate, name) && (!best || candidate < best->filename().string())) best = entry.path();
    }
    return best;
}

char DosPath::driveLetter(std::string_view dosPath) {
    if (dosPath.size() >= 2 && dosPath[1] == ':' && std::isalpha(static_cast<unsigned char>(dosPath[0])))
        return static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0])));
    return 0;
}

std::optional<fs::path> DosPath::toHost(std::string_view dos, LONG* error) {
    if (dos.empty()) return fail(error, ERROR_PATH_NOT_FOUND);
    if (dos.find('\0') != std::string_view::npos) return fail(error, ERROR_INVALID_NAME);
    // Only "UNC\" after the prefix changes the meaning; otherwise the rest is handled below like
    // any path, so `\\?\C:\x` is read as C:\x.
    if (dos.starts_with("\\\\?\\")) {
        dos.remove_prefix(4);
        if (dos.size() >= 4 && iequals(dos.substr(0, 4), "UNC\\")) return uncToHost(dos.substr(4), error);
    } else if (dos.starts_with("\\\\.\\") || dos.starts_with("//./")) {
        return fail(error, ERROR_INVALID_NAME);  // a device, not a file
    } else if (dos.size() >= 2 && isSeparator(dos[0]) && isSeparator(dos[1])) {
        return uncToHost(dos.substr(2), error);
    }
    if (dos[0] == '/') {  // a host path stands for itself
        std::vector<std::string> parts;
        if (LONG rc = appendComponents(dos, false, parts); rc != ERROR_SUCCESS) return fail(error, rc);
        if (error) *error = ERROR_SUCCESS;
        return resolveUnder("/", parts);
    }
    if (char letter = driveLetter(dos)) return driveToHost(letter, dos.substr(2), error);
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    auto dosCwd = ec ? std::nullopt : fromHost(cwd);
    // The current folder's DOS form supplies the drive: with it on D:, "\IMAGES" resolves as
    // D:\IMAGES. A UNC current folder has no letter and gives ERROR_PATH_NOT_FOUND.
    if (dos[0] == '\\') {  // root of the current drive
        char letter = dosCwd ? driveLetter(*dosCwd) : 0;
        if (!letter) return fail(error, ERROR_PATH_NOT_FOUND);
        return driveToHost(letter, dos, error);
    }
    if (!dosCwd) return fail(error, ERROR_PATH_NOT_FOUND);
    std::string joined = *dosCwd;
    if (!joined.ends_with('\\')) joined += '\\';
    // The cwd's DOS form is joined on and the result goes round once more. For example, "C:\GAMES"
    // with "X.TWK" becomes "C:\GAMES\X.TWK"; a drive root "C:\" already ends in '\'.
    return toHost(joined + std::string(dos), error);
}

std::optional<std::string> DosPath::fromHost(const fs::path& hostPath, LONG* error) {
    auto lexical = normalAbsolute(hostPath);
    std::error_code ec;
    auto canonical = normalAbsolute(fs::weakly_canonical(lexical, ec));
    const Root* best = nullptr;
    fs::path bestHost;
    std::size_t bestDepth = 0;
    auto roots = knownRoots();
    // The canonical form is tried only when no root is a prefix of the lexical one.
    for (const auto& host : {lexical, canonical}) {
        for (const auto& root : roots) {
            std::size_t depth = 0;
            // The deepest root wins; between equal depths the first one found is kept.
            if (isPrefix(root.path, host, &depth) && (!best || depth > bestDepth)) {
                best = &root;
                bestHost = host;
                bestDepth = depth;
            }
        }
        if (best) break;  // the path as given wins over its resolved form
    }
    if (!best) {
        if (error) *error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    std::string dos = best->dos;
    auto part = bestHost.begin();
    // Skips the elements the root covered, so only the remainder is added: for root /srv/c as C:
    // and /srv/c/img/x.twk, the result is "C:\img\x.twk".
    for (std::size_t i = 0; i < bestDepth; ++i) ++part;
    bool any = false;
    for (; part != bestHost.end(); ++part) {
        std::string name = part->string();
        if (name.empty()) continue;
        for (unsigned char c : name) {
            if (c == '\\' || badDosChar(c)) {
                if (error) *error = ERROR_INVALID_NAME;
                return std::nullopt;
            }
        }
        dos += '\\' + name;
        any = true;
    }
    // A bare drive becomes "C:\"; a bare UNC share is longer than 2 and stays without a trailing
    // '\'.
    if (!any && dos.size() == 2) dos += '\\';
    if (error) *error = ERROR_SUCCESS;
    return dos;
}

bool DosPath::lostBackslashes(std::string_view text) {
    if (text.size() < 3 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    const std::string_view rest = text.substr(2);
    if (rest.find_first_of("\\/") != std::string_view::npos) return false;
    bool digits = true;
    for (char c : rest) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    // "C:IMAGESDATA.TWK" has a '.', so it is true; "U:12" is too short, so it is false; "A:123" is
    // all digits, so it is false; "A:abc" is true.
    return rest.find('.') != std::string_view::npos || (rest.size() >= 3 && !digits);
}

}  // namespace host
