#pragma once
// A fixed set of threads that run posted tasks in order of arrival; the NBD
// connections hand their reads to it so requests in flight are served in
// parallel.

#include <condition_variable>
#include <deque>
#include <functional>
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

    void post(std::function<void()> task);
    unsigned size() const { return static_cast<unsigned>(m_threads.size()); }

private:
    void run();
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace driver
