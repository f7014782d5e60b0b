#pragma once
// The FUSE operations that show one presented disc's files: a read-only
// tree (DiscTree) whose file contents are read from the disc's sectors as
// the service presents them (Disc::read, through the block cache), never
// from a copy. Inode n + 1 is tree node n, so the root is FUSE's root inode.
//
// Once the disc is taken out every request answers EIO: an open file never
// reads another disc, and the kernel's cached pages of the files that were
// opened are dropped by the media manager.

#define FUSE_USE_VERSION 314
#include <fuse_lowlevel.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/disc.h"
#include "driver/disc_tree.h"

namespace driver {

struct MediaState {
    MediaState(DiscTree t, std::shared_ptr<Disc> d)
        : tree(std::move(t)), disc(std::move(d)), opened(new std::atomic<bool>[tree.size()]()) {}
    DiscTree tree;
    std::shared_ptr<Disc> disc;
    std::atomic<bool> ejected{false};
    std::unique_ptr<std::atomic<bool>[]> opened;  // per node: the kernel may hold its pages
};

const fuse_lowlevel_ops& mediaOperations();

// FUSE operations for the raw disc images the tree scan reads: one file per
// published name, whose bytes are a Disc's sectors from LBA 0 (see
// MediaManager). Userdata: a SectorFiles.
class SectorFiles {
public:
    void publish(const std::string& name, std::shared_ptr<Disc> disc);
    void withdraw(const std::string& name);
    std::shared_ptr<Disc> find(const std::string& name) const;
    std::shared_ptr<Disc> find(fuse_ino_t ino) const;
    fuse_ino_t inodeOf(const std::string& name) const;
    std::vector<std::string> names() const;

private:
    mutable std::mutex m_mutex;
    std::map<fuse_ino_t, std::pair<std::string, std::shared_ptr<Disc>>> m_files;
    fuse_ino_t m_next = 2;  // inode 1 is the root folder
};

const fuse_lowlevel_ops& sectorFileOperations();

}  // namespace driver
