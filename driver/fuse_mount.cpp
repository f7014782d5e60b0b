#include "driver/fuse_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "host/root/root.h"

namespace driver {

namespace fs = std::filesystem;

struct FuseMount::Running {
    fuse_session* session = nullptr;
    std::shared_ptr<void> state;
    std::mutex mutex;  // guards `ended` against notifications racing the session's end
    bool ended = false;
};

bool FuseMount::prepareFolder(const fs::path& folder, std::string* error) {
    std::error_code ec;
    for (int i = 0; i < 8 && host::isMountPoint(folder); ++i) ::umount2(folder.c_str(), MNT_DETACH);
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        *error = "cannot create the mount point " + folder.string();
        return false;
    }
    return true;
}

std::unique_ptr<FuseMount> FuseMount::start(const fs::path& folder, const fuse_lowlevel_ops& ops,
                                            std::shared_ptr<void> state, const std::string& fsName,
                                            unsigned maxThreads, std::string* error, bool* noFuse) {
    *noFuse = false;
    if (!prepareFolder(folder, error)) return nullptr;
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *noFuse = true;
        *error = std::string("cannot open /dev/fuse: ") + std::strerror(errno);
        return nullptr;
    }
    const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=" + std::to_string(::getuid()) +
                                ",group_id=" + std::to_string(::getgid()) + ",allow_other,default_permissions";
    if (::mount(fsName.c_str(), folder.c_str(), "fuse.solvane", MS_NOSUID | MS_NODEV | MS_RDONLY, options.c_str()) !=
        0) {
        const int err = errno;
        ::close(fd);
        *noFuse = err == EPERM || err == ENODEV;
        *error = "cannot mount " + folder.string() + ": " + std::strerror(err);
        return nullptr;
    }
    char arg0[] = "soldrive";
    char* argv[] = {arg0, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    auto running = std::make_shared<Running>();
    running->state = std::move(state);
    running->session = fuse_session_new(&args, &ops, sizeof ops, running->state.get());
    fuse_opt_free_args(&args);  // the session may have copied them into its own allocation
    const std::string fdPath = "/dev/fd/" + std::to_string(fd);
    if (!running->session || fuse_session_mount(running->session, fdPath.c_str()) != 0) {
        if (running->session) fuse_session_destroy(running->session);
        ::umount2(folder.c_str(), MNT_DETACH);
        ::close(fd);
        *error = "cannot start the FUSE session for " + folder.string();
        return nullptr;
    }
    std::unique_ptr<FuseMount> mount(new FuseMount);
    mount->m_folder = folder;
    mount->m_running = running;
    std::thread([running, maxThreads] {
        fuse_loop_config* config = fuse_loop_cfg_create();
        fuse_loop_cfg_set_clone_fd(config, 0);
        fuse_loop_cfg_set_max_threads(config, maxThreads);
        fuse_session_loop_mt(running->session, config);
        fuse_loop_cfg_destroy(config);
        std::lock_guard lock(running->mutex);
        running->ended = true;
        fuse_session_destroy(running->session);  // closes the /dev/fuse descriptor
        running->session = nullptr;
    }).detach();
    return mount;
}

FuseMount::~FuseMount() { detach(); }

void FuseMount::invalidate(fuse_ino_t ino) {
    std::lock_guard lock(m_running->mutex);
    if (!m_running->ended) fuse_lowlevel_notify_inval_inode(m_running->session, ino, 0, 0);
}

void FuseMount::detach() {
    std::lock_guard lock(m_mutex);
    if (m_detached) return;
    m_detached = true;
    ::umount2(m_folder.c_str(), MNT_DETACH);
}

}  // namespace driver
