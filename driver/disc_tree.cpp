#include "driver/disc_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace driver {

namespace {

// libcdio's own handler ends the whole process on an error-level message
// (a failed read of a disc ejected while its tree is scanned, say), taking
// the drive service down from whichever thread scanned. This one keeps the
// latest error of the calling thread for the scan's own message instead.
thread_local std::string t_libraryError;

void keepLibraryMessage(cdio_log_level_t level, const char message[]) {
    if (level >= CDIO_LOG_ERROR && message) t_libraryError = message;
}

void installLibraryLogHandler() {
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(keepLibraryMessage); });
}

// The scan's error, with the library's reason when it gave one.
std::string withLibraryReason(std::string text) {
    if (!t_libraryError.empty()) text += " (" + t_libraryError + ")";
    return text;
}

struct IsoCloser {
    void operator()(iso9660_t* iso) const { iso9660_close(iso); }
};
struct ListFree {
    void operator()(CdioISO9660FileList_t* list) const { iso9660_filelist_free(list); }
};

// The name iso-info shows: Rock Ridge names as recorded, others translated
// (version suffix dropped, lower case without Joliet).
std::string shownName(const iso9660_stat_t& entry, std::uint8_t jolietLevel) {
    if (entry.rr.b3_rock == yep) return entry.filename;
    std::string translated(std::strlen(entry.filename) + 1, '\0');
    iso9660_name_translate_ext(entry.filename, translated.data(), jolietLevel);
    translated.resize(std::strlen(translated.c_str()));
    return translated;
}

std::uint32_t modeOf(const iso9660_stat_t& entry) {
    const bool directory = entry.type == iso9660_stat_t::_STAT_DIR;
    if (entry.rr.b3_rock == yep) {
        const mode_t mode = iso9660_get_posix_filemode(&entry);
        // A Rock Ridge directory recorded as a file is the place of a folder
        // moved elsewhere (deep trees): shown, like iso-info does, as a folder.
        if (S_ISDIR(mode) || !directory) return static_cast<std::uint32_t>(mode & ~0222u);
    }
    return directory ? (S_IFDIR | 0555) : (S_IFREG | 0444);
}

}  // namespace

std::optional<std::uint32_t> DiscTree::child(std::uint32_t parent, std::string_view name) const {
    std::string key = std::to_string(parent);
    key += '/';
    key += name;
    auto it = m_index.find(key);
    if (it == m_index.end()) return std::nullopt;
    return it->second;
}

bool DiscTree::scanDirectory(void* isoHandle, std::uint32_t index, const std::string& path, int depth,
                             std::string* error) {
    auto* iso = static_cast<iso9660_t*>(isoHandle);
    std::unique_ptr<CdioISO9660FileList_t, ListFree> list(iso9660_ifs_readdir(iso, path.c_str()));
    if (!list) return *error = "cannot read the directory " + path, false;
    const std::uint8_t joliet = iso9660_ifs_get_joliet_level(iso);
    std::vector<std::pair<std::uint32_t, std::string>> subdirectories;  // node, raw path
    for (CdioListNode_t* item = _cdio_list_begin(list.get()); item; item = _cdio_list_node_next(item)) {
        const auto* entry = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(item));
        const std::string raw = entry->filename;
        if (raw == "." && index == 0) {  // the root's own date
            std::tm when = entry->tm;
            m_nodes[0].mtime = static_cast<std::int64_t>(::timegm(&when));
        }
        if (raw == "." || raw == ".." || raw.empty()) continue;
        if (m_nodes.size() >= kMaxNodes) return *error = "more than " + std::to_string(kMaxNodes) + " files", false;
        TreeNode node;
        node.name = shownName(*entry, joliet);
        // No name a path can carry; "." and ".." (a record named ".;1", say) are the listing's own.
        if (node.name.empty() || node.name == "." || node.name == ".." || node.name.find('/') != std::string::npos)
            continue;
        node.parent = index;
        node.mode = modeOf(*entry);
        node.size = entry->size;
        node.lsn = static_cast<std::uint32_t>(entry->lsn);
        std::tm when = entry->tm;
        node.mtime = static_cast<std::int64_t>(::timegm(&when));
        if (S_ISLNK(node.mode) && entry->rr.psz_symlink) node.symlink = entry->rr.psz_symlink;
        const auto key = std::to_string(index) + "/" + node.name;
        if (m_index.count(key)) continue;  // a second version of the same name: the first one counts
        const auto number = static_cast<std::uint32_t>(m_nodes.size());
        m_index.emplace(key, number);
        if (entry->type == iso9660_stat_t::_STAT_DIR) subdirectories.emplace_back(number, path + raw + "/");
        m_nodes.push_back(std::move(node));
        m_nodes[index].children.push_back(number);
    }
    for (const auto& [number, subPath] : subdirectories) {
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
        const bool ok = scanDirectory(iso, number, subPath, depth + 1, error);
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

std::optional<DiscTree> DiscTree::scan(const std::filesystem::path& image, std::string* error) {
    installLibraryLogHandler();
    t_libraryError.clear();
    std::unique_ptr<iso9660_t, IsoCloser> iso(iso9660_open_ext(image.c_str(), ISO_EXTENSION_ALL));
    if (!iso) {
        *error = withLibraryReason("no ISO 9660 file system on " + image.string());
        return std::nullopt;
    }
    iso9660_pvd_t pvd;
    if (!iso9660_ifs_read_pvd(iso.get(), &pvd)) {
        *error = withLibraryReason("cannot read the primary volume descriptor of " + image.string());
        return std::nullopt;
    }
    DiscTree tree;
    tree.m_volumeBytes = std::uint64_t(std::max(0, iso9660_get_pvd_space_size(&pvd))) * ISO_BLOCKSIZE;
    char* label = nullptr;
    if (iso9660_ifs_get_volume_id(iso.get(), &label) && label) tree.m_label = label;
    std::free(label);
    while (!tree.m_label.empty() && tree.m_label.back() == ' ') tree.m_label.pop_back();
    TreeNode root;
    root.mode = S_IFDIR | 0555;
    root.lsn = static_cast<std::uint32_t>(iso9660_get_root_lsn(&pvd));
    tree.m_nodes.push_back(root);
    tree.m_ancestors.push_back(root.lsn);
    if (!tree.scanDirectory(iso.get(), 0, "/", 0, error)) {
        *error = withLibraryReason(image.string() + ": " + *error);
        return std::nullopt;
    }
    tree.resolveLinks();
    return tree;
}

}  // namespace driver
