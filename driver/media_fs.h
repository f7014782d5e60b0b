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
#include <memory>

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

}  // namespace driver
