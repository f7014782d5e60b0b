/*
 * Runs a ring of work slots over worker threads and returns them in submission order. The owner
 * fills nextSlot(), submits it, and later takes the oldest slot with waitFront() and popFront().
 * m_head and m_count mark the in-flight stretch of the ring, and workers take queued slots from
 * m_nextRun in that same order. Slot states and counters are shared under one mutex.
 */
#include "container/ordered_workers.h"

#include <algorithm>

namespace container {

unsigned defaultWorkerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

OrderedWorkers::OrderedWorkers(unsigned workers, std::size_t slots, Work work)
    : m_workers(workers ? workers : defaultWorkerCount()), m_work(std::move(work)),
      m_state(std::max<std::size_t>(slots, m_workers), State::Free) {
    if (m_workers > 1)
        for (unsigned w = 0; w < m_workers; ++w) m_threads.emplace_back([this, w] { run(w); });
}

OrderedWorkers::~OrderedWorkers() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_workReady.notify_all();
    for (auto& t : m_threads) t.join();
}

void OrderedWorkers::run(unsigned worker) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_workReady.wait(lock, [&] { return m_stop || m_queued > 0; });
        // Stop is checked before any queued work, so slots still queued at destruction are never
        // started.
        if (m_stop) return;
        const std::size_t slot = m_nextRun;
        m_nextRun = (m_nextRun + 1) % m_state.size();
        --m_queued;
        m_state[slot] = State::Running;
        // The mutex is released while working, so the owner and the other workers can proceed.
        lock.unlock();
        m_work(slot, worker);
        lock.lock();
        m_state[slot] = State::Done;
        // The owner only ever waits for m_head, so only finishing that slot needs a wake-up; a
        // later slot already Done passes waitFront's check as soon as it becomes the head.
        if (slot == m_head) m_done.notify_one();
    }
}

void OrderedWorkers::submit() {
    const std::size_t slot = nextSlot();
    if (m_threads.empty()) {
        m_work(slot, 0);
        m_state[slot] = State::Done;
        ++m_count;
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_state[slot] = State::Queued;
        ++m_count;
        ++m_queued;
    }
    m_workReady.notify_one();
}

bool OrderedWorkers::frontReady() {
    if (m_count == 0) return false;
    std::lock_guard lock(m_mutex);
    return m_state[m_head] == State::Done;
}

std::size_t OrderedWorkers::waitFront() {
    std::unique_lock lock(m_mutex);
    // With nothing in flight m_head is Free, so this wait needs inFlight() > 0.
    m_done.wait(lock, [&] { return m_state[m_head] == State::Done; });
    return m_head;
}

void OrderedWorkers::popFront() {
    std::lock_guard lock(m_mutex);
    m_state[m_head] = State::Free;
    m_head = (m_head + 1) % m_state.size();
    --m_count;
}

bool runInOrder(OrderedWorkers& pool, std::size_t count,
                const std::function<void(std::size_t slot, std::size_t item)>& prepare,
                const std::function<bool(std::size_t slot, std::size_t item)>& finish) {
    std::size_t submitted = 0, finished = 0;
    while (finished < count) {
        if (submitted < count && !pool.full()) {
            prepare(pool.nextSlot(), submitted++);
            pool.submit();
            continue;
        }
        // This is reached when all items are submitted or the pool is full: with count 5 and 4
        // slots, items 0–3 are submitted, then item 0 is finished before item 4 is prepared into
        // the freed slot.
        const std::size_t slot = pool.waitFront();
        const bool more = finish(slot, finished++);
        pool.popFront();
        // The slot is released even when finish refuses; later items already submitted stay in
        // flight.
        if (!more) return false;
    }
    return true;
}

}  // namespace container
