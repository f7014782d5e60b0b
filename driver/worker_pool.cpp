/*
 * Runs posted tasks on a fixed set of threads, serving owners round-robin from one mutex-guarded
 * turn queue. The destructor sets the stop flag, and workers still drain every queued task before
 * returning.
 */
#include "driver/worker_pool.h"

#include <algorithm>

namespace driver {

WorkerPool::WorkerPool(unsigned threads) {
    // At least one thread is started, so a count of 0 still runs tasks.
    for (unsigned i = 0; i < std::max(1u, threads); ++i) m_threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (auto& t : m_threads) t.join();
}

void WorkerPool::post(const void* owner, std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        auto& queue = m_tasks[owner];
        // An owner joins the turn queue only when its queue was empty, so it appears there at most
        // once.
        if (queue.empty()) m_turns.push_back(owner);
        queue.push_back(std::move(task));
    }
    m_ready.notify_one();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_turns.empty(); });
            if (m_turns.empty()) return;
            const void* owner = m_turns.front();
            m_turns.pop_front();
            auto it = m_tasks.find(owner);
            task = std::move(it->second.front());
            it->second.pop_front();
            if (it->second.empty())
                m_tasks.erase(it);
            else
                m_turns.push_back(owner);  // its next task waits for every other owner's turn
        }
        // The task runs outside the lock, so another thread may start the same owner's next task
        // meanwhile.
        task();
    }
}

}  // namespace driver
