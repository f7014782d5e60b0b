/*
 * Keeps each drive's media folder in step with the disc the drive table presents. The constructor
 * prepares every folder, starts one worker thread, registers a change observer and queues every
 * drive. The worker takes queued drive indices one at a time into reconcile, which detaches a
 * stale mount and then mounts the current disc. Mounting checks the first track, scans the file
 * tree through Disc reads, adds Wine's hidden volume files and starts FUSE. A start that reports
 * FUSE missing sets a flag once, and after that no drive is mounted.
 */
#include "driver/media_manager.h"

#include "driver/fuse_mount.h"
#include "driver/log.h"
#include "driver/media_fs.h"
#include "host/drives/iso9660.h"
#include "host/root/root.h"

#include <cstdio>

namespace driver {

namespace fs = std::filesystem;

namespace {

// The data track whose file system is shown: the disc's first track, when it
// is a data track (control bit 2). Later-session volumes are not shown.
bool firstTrackIsData(const Disc& disc, std::string* why) {
    const auto& tracks = disc.toc().tracks;
    // With no tracks, or a first track without the data flag, the loop only chooses which reason
    // is logged: a later data track, or none at all.
    if (tracks.empty() || !(tracks.front().control & 0x40)) {
        for (const auto& t : tracks)
            if (t.control & 0x40) {
                *why = "its data track " + std::to_string(t.number) + " is not the first track; its files are not shown";
                return false;
            }
        *why = "no data track (audio only); the folder stays empty";
        return false;
    }
    return true;
}

// Wine reads the label and serial number of a drive that is a folder from
// these hidden files in its root; `ls` without -a and `dir` do not show them.
void addWineVolumeFiles(DiscTree& tree, Disc& disc) {
    tree.addRootFile(".windows-label", tree.label() + "\n");
    std::string error;
    const auto volume = host::iso9660::readPrimaryVolume(
        [&](std::uint32_t lba, unsigned char* out) {
            // The LBA is widened to 64 bits before the multiplication, so a large 32-bit LBA times
            // the sector size cannot wrap.
            return disc.read(std::uint64_t{lba} * kSectorSize, std::span(out, kSectorSize)).ok();
        },
        &error);
    // Without a readable primary volume, the label file stays and only the serial file is left
    // out.
    if (!volume) return;
    char serial[16];
    // Eight hex digits and a newline, 9 characters: serial 0x1a2b gives "00001a2b\n".
    std::snprintf(serial, sizeof serial, "%08x\n", volume->serialNumber);
    tree.addRootFile(".windows-serial", serial);
}

}  // namespace

MediaManager::MediaManager(DriveTable& drives, unsigned threads)
    : m_drives(drives), m_threads(std::max(4u, threads)), m_mounted(drives.drives().size()) {
    std::string error;
    for (const auto& d : drives.drives())
        if (!FuseMount::prepareFolder(host::mediaPath(d.letter), &error)) logLine(error);
    m_thread = std::thread([this] { run(); });
    // The observer is set before the first round of queueing, so a change during construction is
    // queued, not missed. A drive queued twice is harmless, because reconcile returns early when
    // nothing differs.
    m_drives.setChangeObserver([this](std::size_t index) { queue(index); });
    for (std::size_t i = 0; i < m_mounted.size(); ++i) queue(i);
}

MediaManager::~MediaManager() {
    // Removing the observer first stops the table from queueing while the thread ends. The takeOut
    // calls come after join because m_mounted belongs to the worker alone.
    m_drives.setChangeObserver({});
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    for (auto& mounted : m_mounted) takeOut(mounted);
}

void MediaManager::queue(std::size_t index) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(index);
    }
    m_wake.notify_one();
}

void MediaManager::settle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void MediaManager::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) break;
        const std::size_t index = m_queue.front();
        m_queue.pop_front();
        m_busy = true;
        // The lock is released during reconcile, so queue and settle are not held up by a slow
        // mount.
        lock.unlock();
        reconcile(index);
        lock.lock();
        m_busy = false;
        // settle also checks m_busy, so it wakes only when the queue is empty and no item is in
        // progress.
        if (m_queue.empty()) m_idle.notify_all();
    }
    m_busy = false;
    m_idle.notify_all();
}

void MediaManager::reconcile(std::size_t index) {
    if (index >= m_mounted.size()) return;
    const auto disc = m_drives.disc(index);
    Mounted& mounted = m_mounted[index];
    const auto folder = host::mediaPath(m_drives.letter(index));
    // The same disc id at the same folder needs nothing. A changed letter moves the folder, so the
    // mount is redone.
    if (disc && mounted.mount && mounted.discId == disc->id() && mounted.mount->folder() == folder) return;
    takeOut(mounted);
    // Once FUSE is unavailable, old mounts are still taken out, but nothing new is mounted.
    if (disc && !m_unavailable) mount(index, disc);
}

// Marks the mount's disc taken out, so no request reads it again, drops the
// kernel's cached pages of the files that were opened and detaches the mount.
void MediaManager::takeOut(Mounted& mounted) {
    if (!mounted.mount) return;
    // The disc is marked ejected before invalidating. Tree index i is inode i+1, and only files
    // that were opened have pages to drop.
    mounted.state->ejected.store(true);
    for (std::size_t i = 0; i < mounted.state->tree.size(); ++i)
        if (mounted.state->opened[i].load()) mounted.mount->invalidate(i + 1);
    mounted.mount->detach();
    logLine("files of " + mounted.mount->folder().string() + " unmounted");
    mounted = Mounted{};
}

void MediaManager::mount(std::size_t index, const std::shared_ptr<Disc>& disc) {
    const char letter = m_drives.letter(index);
    const std::string drive = "drive " + std::string(1, letter) + ": ";
    std::string why;
    if (!firstTrackIsData(*disc, &why)) {
        logLine(drive + why);
        return;
    }
    std::string error;
    auto tree = DiscTree::scan(
        [&](std::uint32_t lba, unsigned char* out) {
            return disc->read(std::uint64_t{lba} * kSectorSize, std::span(out, kSectorSize)).ok();
        },
        &error);
    if (!tree) {
        logLine(drive + "no files shown: " + error);
        return;
    }
    for (const auto& note : tree->notes()) logLine(drive + note);
    addWineVolumeFiles(*tree, *disc);
    auto state = std::make_shared<MediaState>(std::move(*tree), disc);
    bool noFuse = false;
    // A failure here is only logged; the start is still tried.
    if (!FuseMount::prepareFolder(host::mediaPath(letter), &error)) logLine(error);
    auto mounted = FuseMount::start(host::mediaPath(letter), mediaOperations(), state, "solvane-" + std::string(1, letter),
                                    m_threads, &error, &noFuse);
    if (!mounted) {
        // A missing FUSE goes to unavailable instead of the per-drive log.
        if (noFuse) return unavailable(error);
        logLine(drive + error);
        return;
    }
    logLine(drive + "files of \"" + state->tree.label() + "\" at " + host::mediaPath(letter).string());
    m_mounted[index] = Mounted{disc->id(), std::move(state), std::move(mounted)};
}

void MediaManager::unavailable(const std::string& reason) {
    if (m_unavailable) return;
    m_unavailable = true;
    logLine("FUSE is not available (" + reason + "); the files of inserted discs are not shown under " +
            (host::rootPath() / "media").string() + ", the drives work as before");
}

}  // namespace driver
