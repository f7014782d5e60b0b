#pragma once
// Numbered pieces of work (blocks to compress or decode) spread over worker
// threads and handed back in the order they were given, so the owner can
// write them out in sequence while later ones are still being worked on.
//
// The owner fills a slot, submits it, and takes finished slots from the
// front; at most `slots` pieces are in flight, so memory stays bounded by
// what the owner allocates per slot. Workers take slots in submission order,
// each with its own index, so each can own one set of scratch buffers (a
// compressor work area, a decoder). With one worker no thread is started: a
// submitted slot is worked on at once on the owner's thread, which is the
// plain serial loop.
//
// Only the owner thread calls the member functions.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace container {

// The machine's processor count (at least 1): the default number of workers.
unsigned defaultWorkerCount();

class OrderedWorkers {
public:
    // Works on slot `slot` with worker `worker`'s resources (0 ≤ worker < workers()).
    using Work = std::function<void(std::size_t slot, unsigned worker)>;

    // `workers` 0 means defaultWorkerCount(); `slots` is at least `workers`.
    OrderedWorkers(unsigned workers, std::size_t slots, Work work);
    // Waits for slots being worked on; submitted slots not yet started are dropped.
    ~OrderedWorkers();
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;

    unsigned workers() const { return m_workers; }
    std::size_t slots() const { return m_state.size(); }
    // Submitted and not yet released by popFront.
    std::size_t inFlight() const { return m_count; }
    bool full() const { return m_count == m_state.size(); }

    // The slot to fill next; valid while !full().
    std::size_t nextSlot() const { return (m_head + m_count) % m_state.size(); }
    // Hands the slot nextSlot() named to the workers.
    void submit();
    // True when the oldest slot in flight is finished (never waits).
    bool frontReady();
    // Waits until the oldest slot in flight is finished and returns it; needs inFlight() > 0.
    std::size_t waitFront();
    // Releases the oldest slot for reuse.
    void popFront();

private:
    enum class State { Free, Queued, Running, Done };
    void run(unsigned worker);

    const unsigned m_workers;
    const Work m_work;
    std::vector<State> m_state;
    std::size_t m_head = 0;     // oldest slot in flight
    std::size_t m_count = 0;    // slots in flight
    std::size_t m_nextRun = 0;  // next queued slot a worker takes
    std::size_t m_queued = 0;   // slots queued, not yet taken
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
};

// Items 0 to count − 1 through `pool`: prepare(slot, item) fills a slot on
// this thread, the pool's work runs on the workers, and finish(slot, item)
// takes the results on this thread in item order. Stops at the first finish
// that returns false and returns false; true when every item was finished.
bool runInOrder(OrderedWorkers& pool, std::size_t count,
                const std::function<void(std::size_t slot, std::size_t item)>& prepare,
                const std::function<bool(std::size_t slot, std::size_t item)>& finish);

}  // namespace container
