#include "driver/media_fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace driver {

namespace {

// The kernel may keep names and attributes: a mount shows one disc for its whole life.
constexpr double kCacheSeconds = 3600.0;

MediaState& media(fuse_req_t req) { return *static_cast<MediaState*>(fuse_req_userdata(req)); }

// The node of an inode; nullptr when there is none or the disc was taken out.
const TreeNode* nodeOf(fuse_req_t req, fuse_ino_t ino, int* error) {
    MediaState& m = media(req);
    if (m.ejected.load()) return *error = EIO, nullptr;
    if (ino < 1 || ino > m.tree.size()) return *error = ENOENT, nullptr;
    return &m.tree.node(static_cast<std::uint32_t>(ino - 1));
}

struct stat attributes(const TreeNode& node, fuse_ino_t ino) {
    struct stat st {};
    st.st_ino = ino;
    st.st_mode = node.mode;
    // The service's user owns what it shows: the kernel checks access
    // against these (default_permissions), and only that user may enter.
    st.st_uid = ::getuid();
    st.st_gid = ::getgid();
    st.st_nlink = S_ISDIR(node.mode) ? 2 : 1;
    st.st_size = static_cast<off_t>(S_ISLNK(node.mode) ? node.symlink.size() : node.size);
    st.st_blksize = 2048;
    st.st_blocks = static_cast<blkcnt_t>((node.size + 511) / 512);
    st.st_mtim.tv_sec = st.st_atim.tv_sec = st.st_ctim.tv_sec = static_cast<time_t>(node.mtime);
    return st;
}

void mediaLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    int error = 0;
    const TreeNode* dir = nodeOf(req, parent, &error);
    if (!dir) return (void)fuse_reply_err(req, error);
    auto found = media(req).tree.child(static_cast<std::uint32_t>(parent - 1), name);
    if (!found) return (void)fuse_reply_err(req, ENOENT);
    fuse_entry_param entry{};
    entry.ino = *found + 1;
    entry.attr = attributes(media(req).tree.node(*found), entry.ino);
    entry.attr_timeout = entry.entry_timeout = kCacheSeconds;
    fuse_reply_entry(req, &entry);
}

void mediaGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    int error = 0;
    const TreeNode* node = nodeOf(req, ino, &error);
    if (!node) return (void)fuse_reply_err(req, error);
    const struct stat st = attributes(*node, ino);
    fuse_reply_attr(req, &st, kCacheSeconds);
}

void mediaReadlink(fuse_req_t req, fuse_ino_t ino) {
    int error = 0;
    const TreeNode* node = nodeOf(req, ino, &error);
    if (!node) return (void)fuse_reply_err(req, error);
    if (!S_ISLNK(node->mode)) return (void)fuse_reply_err(req, EINVAL);
    fuse_reply_readlink(req, node->symlink.c_str());
}

// One reply of a folder's entries from `offset` on, as plain entries or,
// with `plus`, with each entry's attributes (so `find` and `ls -l` need no
// lookup per entry). Offsets: 0 ".", 1 "..", 2 + i the i-th child.
void replyEntries(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, bool plus) {
    int error = 0;
    const TreeNode* dir = nodeOf(req, ino, &error);
    if (!dir) return (void)fuse_reply_err(req, error);
    if (!S_ISDIR(dir->mode)) return (void)fuse_reply_err(req, ENOTDIR);
    std::vector<char> buffer(size);
    std::size_t used = 0;
    for (auto next = static_cast<std::size_t>(offset); next < dir->children.size() + 2; ++next) {
        const std::uint32_t index = next == 0 ? static_cast<std::uint32_t>(ino - 1)
                                  : next == 1 ? dir->parent
                                              : dir->children[next - 2];
        const TreeNode& node = media(req).tree.node(index);
        const char* name = next == 0 ? "." : next == 1 ? ".." : node.name.c_str();
        const auto at = static_cast<off_t>(next + 1);
        std::size_t need = 0;
        if (plus) {
            fuse_entry_param entry{};
            if (next >= 2) {  // the kernel takes no attributes (and no reference) for "." and ".."
                entry.ino = index + 1;
                entry.attr = attributes(node, entry.ino);
                entry.attr_timeout = entry.entry_timeout = kCacheSeconds;
            } else {
                entry.attr.st_ino = index + 1;
                entry.attr.st_mode = node.mode;
            }
            need = fuse_add_direntry_plus(req, buffer.data() + used, size - used, name, &entry, at);
        } else {
            struct stat st {};
            st.st_ino = index + 1;
            st.st_mode = node.mode;
            need = fuse_add_direntry(req, buffer.data() + used, size - used, name, &st, at);
        }
        if (need > size - used) break;
        used += need;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void mediaReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    replyEntries(req, ino, size, offset, false);
}

void mediaReaddirplus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    replyEntries(req, ino, size, offset, true);
}

// Folders need no open and release: without them a listing of a disc of
// 20,000 folders asks the service half as often.
void mediaInit(void*, fuse_conn_info* conn) {
    if (conn->capable & FUSE_CAP_NO_OPENDIR_SUPPORT) conn->want |= FUSE_CAP_NO_OPENDIR_SUPPORT;
}

void mediaOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    int error = 0;
    const TreeNode* node = nodeOf(req, ino, &error);
    if (!node) return (void)fuse_reply_err(req, error);
    if (S_ISDIR(node->mode)) return (void)fuse_reply_err(req, EISDIR);
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return (void)fuse_reply_err(req, EROFS);
    media(req).opened[ino - 1].store(true);
    fi->keep_cache = 1;  // the file never changes while this mount lives
    fuse_reply_open(req, fi);
}

void mediaRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    int error = 0;
    const TreeNode* node = nodeOf(req, ino, &error);
    if (!node) return (void)fuse_reply_err(req, error);
    const auto start = static_cast<std::uint64_t>(offset);
    if (start >= node->size) return (void)fuse_reply_buf(req, nullptr, 0);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, node->size - start));
    if (node->content) return (void)fuse_reply_buf(req, node->content->data() + start, n);
    thread_local std::vector<std::uint8_t> buffer;
    buffer.resize(n);
    const auto& disc = media(req).disc;
    if (!disc->read(std::uint64_t{node->lsn} * kSectorSize + start, std::span(buffer.data(), n)))
        return (void)fuse_reply_err(req, EIO);
    if (media(req).ejected.load()) return (void)fuse_reply_err(req, EIO);  // taken out while reading
    fuse_reply_buf(req, reinterpret_cast<const char*>(buffer.data()), n);
}

void mediaStatfs(fuse_req_t req, fuse_ino_t) {
    struct statvfs st {};
    st.f_bsize = st.f_frsize = 2048;
    st.f_blocks = media(req).tree.volumeBytes() / 2048;
    st.f_files = media(req).tree.size();
    st.f_namemax = 255;
    fuse_reply_statfs(req, &st);
}

}  // namespace

const fuse_lowlevel_ops& mediaOperations() {
    static const fuse_lowlevel_ops ops = [] {
        fuse_lowlevel_ops o{};
        o.lookup = mediaLookup;
        o.getattr = mediaGetattr;
        o.readlink = mediaReadlink;
        o.readdir = mediaReaddir;
        o.readdirplus = mediaReaddirplus;
        o.init = mediaInit;
        o.open = mediaOpen;
        o.read = mediaRead;
        o.statfs = mediaStatfs;
        return o;
    }();
    return ops;
}

}  // namespace driver
