#pragma once
// The file tree of a disc's ISO 9660 file system, read once and kept in
// memory while the disc is mounted: each folder's extent is read once, in
// one pass from the root, and its children come from its own records, so a
// disc of 100,000 folders costs 100,000 folder reads, not a walk from the
// root per folder. Names are the ones iso-info lists: the Joliet tree when
// the disc has one, else the primary tree with its Rock Ridge names, plain
// ISO 9660 names in lower case without their version.
//
// The image is never trusted: a directory that is its own ancestor (a loop)
// and one deeper than kMaxDepth are shown empty (and noted), as is one whose
// records are malformed; a tree larger than kMaxNodes ends the scan with an
// error instead of a mount, and so does a sector that cannot be read (a disc
// taken out while it is scanned). File extents are not checked here: a read
// past the disc's end fails there (EIO), as it would on a drive, and other
// readers accept such discs.
// A Rock Ridge symbolic link never leads out of the disc (the mount sits in
// the user's home): one naming a file on the disc is shown as that file, as a
// CD shows on Windows; any other link is not shown at all.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/drives/iso9660.h"

namespace driver {

struct TreeNode {
    std::string name;         // empty for the root
    std::uint32_t parent = 0; // the root is its own parent
    std::uint32_t mode = 0;   // st_mode: type and permission bits
    std::uint64_t size = 0;   // bytes
    std::uint32_t lsn = 0;    // first sector of the extent
    std::int64_t mtime = 0;   // seconds since the epoch
    std::string symlink;      // Rock Ridge link target
    std::optional<std::string> content;  // a file the service adds: its bytes (not on the disc)
    std::vector<std::uint32_t> children;
};

class DiscTree {
public:
    static constexpr std::size_t kMaxNodes = 1u << 20;
    static constexpr int kMaxDepth = 64;

    // Scans the ISO 9660 file system of the disc whose 2048-byte sectors
    // `read` gives (from LBA 0). nullopt with *error saying what is wrong.
    static std::optional<DiscTree> scan(const host::iso9660::SectorReader& read, std::string* error);
    // The same for an image file (any file whose bytes are the disc's sectors
    // from LBA 0); *error names the file.
    static std::optional<DiscTree> scan(const std::filesystem::path& image, std::string* error);

    std::size_t size() const { return m_nodes.size(); }
    const TreeNode& node(std::uint32_t index) const { return m_nodes[index]; }
    // The child of directory `parent` called `name`; nullopt when none.
    std::optional<std::uint32_t> child(std::uint32_t parent, std::string_view name) const;
    const std::string& label() const { return m_label; }
    // Adds a read-only file to the root that is not on the disc, unless the
    // disc has one of that name; used for the hidden files Wine reads a
    // drive's label and serial number from.
    void addRootFile(const std::string& name, std::string content);
    std::uint64_t volumeBytes() const { return m_volumeBytes; }
    // What the scan left out, one line each ("the directory /A/ ... shown empty").
    const std::vector<std::string>& notes() const { return m_notes; }

private:
    struct Reading;
    struct Folder {
        std::uint32_t node;
        std::uint32_t size;    // bytes of its directory records
        std::string recorded;  // its name as recorded, for notes
    };
    bool scanDirectory(Reading& reading, std::uint32_t index, std::uint32_t size, const std::string& path, int depth);
    void addChild(Reading& reading, std::uint32_t parent, const host::iso9660::DirectoryRecord& record,
                  std::vector<Folder>& folders);
    void resolveLinks();
    std::optional<std::uint32_t> linkTarget(std::uint32_t link, int hops) const;
    std::vector<TreeNode> m_nodes;
    std::unordered_map<std::string, std::uint32_t> m_index;  // parent index + '/' + name
    std::vector<std::uint32_t> m_ancestors;  // extents of the folders being scanned, root first
    std::vector<std::string> m_notes;
    std::string m_label;
    std::uint64_t m_volumeBytes = 0;
};

}  // namespace driver
