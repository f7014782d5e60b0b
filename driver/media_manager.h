#pragma once
// The files of each virtual drive's disc at <root>/media/<letter>.
//
// The manager follows the drive table: every insert, eject and media change
// queues the drive, and one thread brings its mount in line with the disc the
// drive now presents: the old mount (if any) is marked taken out, its cached
// pages are dropped and it is detached; a disc whose first track is a data
// track is then scanned (its folders read straight from the Disc object, so
// there is never a copy) and mounted. A disc without such a data track
// leaves the folder empty. Where FUSE cannot be used the manager says so once
// and does nothing more; the drives work as before.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/drive_table.h"

namespace driver {

class FuseMount;
struct MediaState;

class MediaManager {
public:
    // Watches `drives` from now on and mounts what they present already.
    // `threads`: the most threads serving one mount.
    MediaManager(DriveTable& drives, unsigned threads);
    // Unmounts every drive's files and stops watching.
    ~MediaManager();
    MediaManager(const MediaManager&) = delete;
    MediaManager& operator=(const MediaManager&) = delete;

    // Blocks until every queued change is handled (for an orderly stop).
    void settle();

private:
    struct Mounted {
        std::uint64_t discId = 0;
        std::shared_ptr<MediaState> state;
        std::unique_ptr<FuseMount> mount;
    };
    void queue(std::size_t index);
    void run();
    void reconcile(std::size_t index);
    void takeOut(Mounted& mounted);
    void mount(std::size_t index, const std::shared_ptr<Disc>& disc);
    void unavailable(const std::string& reason);

    DriveTable& m_drives;
    unsigned m_threads;
    std::vector<Mounted> m_mounted;  // per drive; the worker thread's alone
    bool m_unavailable = false;

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<std::size_t> m_queue;
    bool m_busy = false, m_stopping = false;
    std::thread m_thread;
};

}  // namespace driver
