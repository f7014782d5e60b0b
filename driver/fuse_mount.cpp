#include "driver/fuse_mount.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "host/root/root.h"

extern char** environ;

namespace driver {

namespace fs = std::filesystem;

struct FuseMount::Running {
    fuse_session* session = nullptr;
    std::shared_ptr<void> state;
    std::mutex mutex;  // guards `ended` against notifications racing the session's end
    bool ended = false;
};

namespace {

bool connectionGone(int fd) {
    pollfd p{fd, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
}

}  // namespace

bool FuseMount::unmountLazily(const fs::path& folder) {
    if (::umount2(folder.c_str(), MNT_DETACH) == 0) return true;
    if (::geteuid() == 0) return false;
    // An ordinary user's mount is undone by the helper that made it.
    std::vector<std::string> words = {"fusermount3", "-u", "-q", "-z", "--", folder.string()};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool FuseMount::prepareFolder(const fs::path& folder, std::string* error) {
    std::error_code ec;
    for (int i = 0; i < 8 && host::isMountPoint(folder); ++i)
        if (!unmountLazily(folder)) break;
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
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        *noFuse = true;
        *error = std::string("cannot open /dev/fuse: ") + std::strerror(errno);
        return nullptr;
    }
    // libfuse mounts with mount(2) when it may and through fusermount3 when
    // not; no allow_other, so no other account reaches the disc's files.
    std::string options = "ro,default_permissions,subtype=solvane,fsname=" + fsName;
    char arg0[] = "soldrive";
    char dashO[] = "-o";
    char* argv[] = {arg0, dashO, options.data(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, argv);
    auto running = std::make_shared<Running>();
    running->state = std::move(state);
    running->session = fuse_session_new(&args, &ops, sizeof ops, running->state.get());
    fuse_opt_free_args(&args);  // the session may have copied them into its own allocation
    if (!running->session) {
        *error = "cannot start the FUSE session for " + folder.string();
        return nullptr;
    }
    if (fuse_session_mount(running->session, folder.c_str()) != 0) {
        fuse_session_destroy(running->session);
        *noFuse = true;  // neither mount(2) nor fusermount3 would mount: FUSE is not usable here
        *error = "cannot mount " + folder.string() + " (FUSE: neither mount(2) nor fusermount3 mounted it)";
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
        // libfuse frees its copy of the mount point only in its own unmount.
        // That is called only once the connection is gone (the descriptor
        // reports an error), so it finds nothing to unmount and cannot touch
        // a later mount on the same folder.
        if (connectionGone(fuse_session_fd(running->session))) fuse_session_unmount(running->session);
        // Closes the /dev/fuse descriptor where the unmount above did not.
        fuse_session_destroy(running->session);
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
    unmountLazily(m_folder);
}

}  // namespace driver
