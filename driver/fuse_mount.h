#pragma once
// One read-only FUSE file system of the drive service, mounted at a folder
// and served by its own threads.
//
// Design: the mount is made the way libfuse makes it for whoever runs the
// service (mount(2) as root, the setuid fusermount3 for an ordinary user),
// without allow_other: the files are the user's alone, as the NBD socket is.
// libfuse never unmounts on its own: taking a disc out detaches the mount
// (MNT_DETACH as root, `fusermount3 -u -z` otherwise) and lets the session
// live on until the kernel lets go of it, which is when the last open file is
// closed. Those files then get the file system's answers (EIO for a disc that
// was taken out) instead of a broken connection. The serving thread owns the
// session and keeps the file system's state alive through a shared pointer,
// so a detached mount needs no one to wait for it.

#define FUSE_USE_VERSION 314
#include <fuse_lowlevel.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace driver {

class FuseMount {
public:
    // Mounts a session with `ops` at `folder` (created when missing; a stale
    // mount left there by an earlier service is detached first) and serves
    // it with up to `maxThreads` threads. `state` is the userdata handed to
    // the operations and kept alive until the session ends. nullptr with
    // *error naming the folder and the reason; *noFuse is set when FUSE as
    // such is not usable (no /dev/fuse, no permission), not just this folder.
    static std::unique_ptr<FuseMount> start(const std::filesystem::path& folder, const fuse_lowlevel_ops& ops,
                                            std::shared_ptr<void> state, const std::string& fsName,
                                            unsigned maxThreads, std::string* error, bool* noFuse);
    // Detaches the mount (see above).
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    // Creates `folder` when missing and detaches a mount an earlier service
    // left there (only one service runs per host root). False with *error.
    static bool prepareFolder(const std::filesystem::path& folder, std::string* error);
    // Detaches the mount at `folder` lazily (it goes once no file on it is
    // open), as root or, through fusermount3, as the user who mounted it.
    static bool unmountLazily(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return m_folder; }
    // Drops the kernel's cached data of inode `ino` (a disc taken out must
    // not be read from the page cache any more).
    void invalidate(fuse_ino_t ino);
    // Detaches the mount now; idempotent.
    void detach();

private:
    struct Running;
    FuseMount() = default;
    std::filesystem::path m_folder;
    std::shared_ptr<Running> m_running;
    std::mutex m_mutex;
    bool m_detached = false;
};

}  // namespace driver
