#include "driver/disc_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "host/drives/rock_ridge.h"

namespace driver {

namespace iso = host::iso9660;

namespace {

// A recorded name as listings show it when it is no Rock Ridge name: the
// version (";1", with a '.' before it) dropped, other ';' as '.', and plain
// ISO 9660 names (upper case by the standard) in lower case.
std::string translatedName(const std::string& recorded, bool joliet) {
    std::string out;
    const std::size_t n = recorded.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = recorded[i];
        if (c == '.' && i + 3 == n && recorded[i + 1] == ';' && recorded[i + 2] == '1') break;
        if (c == ';' && i + 2 == n && recorded[i + 1] == '1') break;
        if (c == ';') c = '.';
        if (!joliet && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out.push_back(c);
    }
    return out;
}

std::uint32_t modeOf(const iso::RockRidge& rock, bool directory) {
    if (rock.present && rock.mode) {
        // A Rock Ridge directory recorded as a file is the place of a folder
        // moved elsewhere (deep trees): shown, like iso-info does, as a folder.
        if (S_ISDIR(*rock.mode) || !directory) return *rock.mode & ~0222u;
    }
    return directory ? (S_IFDIR | 0555) : (S_IFREG | 0444);
}

}  // namespace

struct DiscTree::Reading {
    iso::SectorReader read;
    bool joliet = false;
    bool readFailed = false;   // a sector could not be read: the scan ends
    bool tooLarge = false;     // more than kMaxNodes: the scan ends
    std::string error;
};

std::optional<std::uint32_t> DiscTree::child(std::uint32_t parent, std::string_view name) const {
    std::string key = std::to_string(parent);
    key += '/';
    key += name;
    auto it = m_index.find(key);
    if (it == m_index.end()) return std::nullopt;
    return it->second;
}

// Adds the file or folder of one record to folder `parent`; a folder to
// read is queued in `folders`.
void DiscTree::addChild(Reading& reading, std::uint32_t parent, const iso::DirectoryRecord& record,
                        std::vector<Folder>& folders) {
    if (reading.tooLarge) return;
    const auto rock = iso::decodeRockRidge(record.systemUse);
    std::string recorded;
    if (rock.name) {
        recorded = *rock.name;
    } else if (reading.joliet) {
        auto decoded = iso::utf16beToUtf8(record.identifier);
        if (!decoded) return;  // no name a path can carry
        recorded = std::move(*decoded);
    } else {
        recorded.assign(reinterpret_cast<const char*>(record.identifier.data()), record.identifier.size());
    }
    recorded.resize(std::strlen(recorded.c_str()));  // a name ends at its first zero byte
    TreeNode node;
    node.name = rock.present ? recorded : translatedName(recorded, reading.joliet);
    // No name a path can carry; "." and ".." (a record named ".;1", say) are the listing's own.
    if (node.name.empty() || node.name == "." || node.name == ".." || node.name.find('/') != std::string::npos) return;
    if (m_nodes.size() >= kMaxNodes) {
        reading.tooLarge = true;
        return;
    }
    node.parent = parent;
    node.mode = modeOf(rock, record.isDirectory());
    node.size = record.size;
    node.lsn = record.extent;
    node.mtime = record.recorded;
    if (S_ISLNK(node.mode) && rock.symlink) node.symlink = *rock.symlink;
    auto key = std::to_string(parent) + "/" + node.name;
    if (m_index.count(key)) return;  // a second version of the same name: the first one counts
    const auto number = static_cast<std::uint32_t>(m_nodes.size());
    m_index.emplace(std::move(key), number);
    if (record.isDirectory()) folders.push_back(Folder{number, record.size, std::move(recorded)});
    m_nodes.push_back(std::move(node));
    m_nodes[parent].children.push_back(number);
}

bool DiscTree::scanDirectory(Reading& reading, std::uint32_t index, std::uint32_t size, const std::string& path,
                             int depth) {
    std::vector<Folder> folders;
    if (std::uint64_t{size} > m_volumeBytes) {
        m_notes.push_back("the directory " + path + " is larger than the disc; shown empty");
        return true;
    }
    std::string why;
    const bool whole = iso::forEachRecord(
        reading.read, m_nodes[index].lsn, size,
        [&](const iso::DirectoryRecord& record) {
            if (record.isSelf() && index == 0) m_nodes[0].mtime = record.recorded;  // the root's own date
            if (!record.isSelf() && !record.isParent()) addChild(reading, index, record, folders);
        },
        &why);
    if (reading.readFailed) return reading.error = "cannot read the directory " + path + " (" + why + ")", false;
    if (reading.tooLarge) return reading.error = "more than " + std::to_string(kMaxNodes) + " files", false;
    if (!whole) m_notes.push_back("the directory " + path + " is damaged (" + why + "); shown as far as it reads");
    for (const auto& [number, folderSize, recorded] : folders) {
        const std::string subPath = path + recorded + "/";
        // Folders may share an extent (hard-linked directories); only one
        // that is its own ancestor loops. It, and a folder past the depth
        // limit, is shown empty; the rest of the disc is shown as it is.
        const std::uint32_t lsn = m_nodes[number].lsn;
        if (std::find(m_ancestors.begin(), m_ancestors.end(), lsn) != m_ancestors.end()) {
            m_notes.push_back("the directory " + subPath + " loops back to a directory above it; shown empty");
            continue;
        }
        if (depth + 1 > kMaxDepth) {
            m_notes.push_back("the directory " + subPath + " is deeper than " + std::to_string(kMaxDepth) +
                              " levels; shown empty");
            continue;
        }
        m_ancestors.push_back(lsn);
        const bool ok = scanDirectory(reading, number, folderSize, subPath, depth + 1);
        m_ancestors.pop_back();
        if (!ok) return false;
    }
    return true;
}

// The regular file on the disc that link `link` leads to, following links
// on the way; nullopt when it leaves the disc, names nothing or a folder, or
// goes round. An absolute target starts at the disc's root.
std::optional<std::uint32_t> DiscTree::linkTarget(std::uint32_t link, int hops) const {
    constexpr int kMaxHops = 16;
    if (hops > kMaxHops) return std::nullopt;
    const std::string& target = m_nodes[link].symlink;
    std::uint32_t at = target.starts_with('/') ? 0 : m_nodes[link].parent;
    std::size_t start = 0;
    std::optional<std::uint32_t> last;
    while (start <= target.size()) {
        const std::size_t end = std::min(target.find('/', start), target.size());
        const std::string_view part(target.data() + start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (!S_ISDIR(m_nodes[at].mode)) return std::nullopt;
        if (part == "..") {
            if (at == 0) return std::nullopt;  // above the disc's root: out of the disc
            at = m_nodes[at].parent;
            continue;
        }
        auto next = child(at, part);
        if (!next) return std::nullopt;
        if (S_ISLNK(m_nodes[*next].mode)) {
            next = linkTarget(*next, hops + 1);
            if (!next) return std::nullopt;
        }
        at = *next;
    }
    if (!S_ISREG(m_nodes[at].mode)) return std::nullopt;
    return at;
}

void DiscTree::resolveLinks() {
    std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> links;
    for (std::uint32_t i = 0; i < m_nodes.size(); ++i)
        if (S_ISLNK(m_nodes[i].mode)) links.emplace_back(i, linkTarget(i, 0));
    for (const auto& [link, target] : links) {
        TreeNode& node = m_nodes[link];
        if (target) {
            const TreeNode& file = m_nodes[*target];
            node.mode = file.mode;
            node.size = file.size;
            node.lsn = file.lsn;
            node.content = file.content;
            node.symlink.clear();
            continue;
        }
        auto& siblings = m_nodes[node.parent].children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), link), siblings.end());
        m_index.erase(std::to_string(node.parent) + "/" + node.name);
        node.symlink.clear();
        node.mode = S_IFREG;  // unreachable now; no longer a link
    }
}

void DiscTree::addRootFile(const std::string& name, std::string content) {
    const auto key = "0/" + name;
    if (m_index.count(key)) return;
    TreeNode node;
    node.name = name;
    node.mode = S_IFREG | 0444;
    node.size = content.size();
    node.mtime = m_nodes[0].mtime;
    node.content = std::move(content);
    const auto number = static_cast<std::uint32_t>(m_nodes.size());
    m_index.emplace(key, number);
    m_nodes.push_back(std::move(node));
    m_nodes[0].children.push_back(number);
}

std::optional<DiscTree> DiscTree::scan(const iso::SectorReader& read, std::string* error) {
    Reading reading;
    reading.read = [&](std::uint32_t lba, unsigned char* out) {
        if (read(lba, out)) return true;
        reading.readFailed = true;
        return false;
    };
    std::string why;
    const auto primary = iso::readPrimaryVolume(reading.read, &why);
    if (!primary) return *error = "no ISO 9660 file system (" + why + ")", std::nullopt;
    if (primary->logicalBlockSize != iso::kSectorSize)
        return *error = "logical blocks of " + std::to_string(primary->logicalBlockSize) + " bytes are not supported",
               std::nullopt;
    DiscTree tree;
    tree.m_volumeBytes = std::uint64_t{primary->volumeSpaceSize} * iso::kSectorSize;
    tree.m_label = primary->volumeId;
    TreeNode root;
    root.mode = S_IFDIR | 0555;
    root.lsn = primary->rootExtent;
    std::uint32_t rootSize = primary->rootSize;
    if (const auto joliet = iso::readJolietVolume(reading.read)) {
        reading.joliet = true;
        root.lsn = joliet->rootExtent;
        rootSize = joliet->rootSize;
        if (!joliet->volumeId.empty()) tree.m_label = joliet->volumeId;
    }
    reading.readFailed = false;  // a disc without Joliet may end its descriptors early
    tree.m_nodes.push_back(root);
    tree.m_ancestors.push_back(root.lsn);
    if (!tree.scanDirectory(reading, 0, rootSize, "/", 0)) return *error = reading.error, std::nullopt;
    tree.resolveLinks();
    return tree;
}

std::optional<DiscTree> DiscTree::scan(const std::filesystem::path& image, std::string* error) {
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return *error = image.string() + ": cannot open (" + std::strerror(errno) + ")", std::nullopt;
    int readError = 0;
    auto tree = scan(
        [&](std::uint32_t lba, unsigned char* out) {
            const ssize_t got = ::pread(fd, out, iso::kSectorSize, off_t{lba} * iso::kSectorSize);
            if (got < 0) readError = errno;
            return got == static_cast<ssize_t>(iso::kSectorSize);
        },
        error);
    ::close(fd);
    if (!tree) {
        *error = image.string() + ": " + *error;
        if (readError) *error += " (" + std::string(std::strerror(readError)) + ")";
    }
    return tree;
}

}  // namespace driver
