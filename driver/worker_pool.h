#pragma once
// A fixed set of threads that run posted tasks; the NBD connections hand
// their reads to it so requests in flight are served in parallel. Tasks are
// queued per owner (a connection) and the owners are served in turn, so one
// client with many large reads queued cannot starve the others.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace driver {

class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    // Runs the tasks still queued, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `task` behind the earlier tasks of `owner`.
    void post(const void* owner, std::function<void()> task);
    unsigned size() const { return static_cast<unsigned>(m_threads.size()); }

private:
    void run();
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::map<const void*, std::deque<std::function<void()>>> m_tasks;
    std::deque<const void*> m_turns;  // owners with tasks, in the order they are served
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace driver
