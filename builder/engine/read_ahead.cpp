/*
 * One thread reads a track ahead in fixed stretches for a single taker, with one mutex guarding
 * all shared state and one condition variable waking both sides. take drops stretches below the
 * request, restarts reading when the request is not covered, and waits for the front stretch. A
 * failed stretch makes take return false up to that stretch's end, so the caller reads those
 * sectors itself. A restart or discard bumps the generation, so a read already under way returns
 * its buffer to the spare list instead of being queued.
 */
#include "builder/engine/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace builder::engine {

// Chunk and depth are clamped to at least one. The thread is declared last, so it starts only
// after every member it uses is initialised.
ReadAhead::ReadAhead(Reader reader, std::uint32_t sectorBytes, std::uint32_t end, std::uint32_t chunkSectors,
                     std::size_t depth)
    : m_reader(std::move(reader)), m_sectorBytes(sectorBytes), m_end(end), m_chunk(std::max(1u, chunkSectors)),
      m_depth(std::max<std::size_t>(1, depth)), m_thread([this] { run(); }) {}

// m_stop is set under the lock so the thread's wait sees it. join waits for a reader call already
// under way to return.
ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ReadAhead::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The thread stays idle until a take has started reading, sectors remain below the end,
        // and fewer than depth stretches are waiting.
        m_changed.wait(lock, [&] { return m_stop || (m_active && m_next < m_end && m_ready.size() < m_depth); });
        if (m_stop) return;
        Stretch s;
        s.lba = m_next;
        // The last stretch may be short: with end 1000, chunk 256 and next 768 it holds 232
        // sectors.
        s.count = std::min(m_chunk, m_end - m_next);
        m_next += s.count;
        if (!m_spare.empty()) {
            s.data = std::move(m_spare.back());
            m_spare.pop_back();
        }
        s.data.resize(static_cast<std::size_t>(s.count) * m_sectorBytes);
        const unsigned generation = m_generation;
        m_reading = true;
        m_inflight = s.lba;
        // The drive is read without the lock, so take and discard are not held up by a slow read.
        lock.unlock();
        s.ok = m_reader(s.lba, s.count, s.data.data());
        lock.lock();
        m_reading = false;
        // The generation check drops a read begun before a restart or discard.
        if (generation == m_generation) m_ready.push_back(std::move(s));
        else m_spare.push_back(std::move(s.data));
        m_changed.notify_all();
    }
}

void ReadAhead::restartAt(std::uint32_t lba) {
    for (auto& s : m_ready) m_spare.push_back(std::move(s.data));
    m_ready.clear();
    ++m_generation;
    m_next = lba;
    m_active = true;
    m_changed.notify_all();
}

bool ReadAhead::take(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
    // Written as count > m_end - lba so that lba + count cannot overflow.
    if (count == 0 || lba >= m_end || count > m_end - lba) return false;
    std::unique_lock lock(m_mutex);
    if (lba < m_failedUntil) return false;
    while (!m_ready.empty() && m_ready.front().lba + m_ready.front().count <= lba) {
        m_spare.push_back(std::move(m_ready.front().data));
        m_ready.pop_front();
    }
    // Reading starts anew at lba unless what is read or about to be read holds it.
    bool covered = false;
    if (!m_ready.empty()) covered = m_ready.front().lba <= lba;
    else if (m_active) covered = m_next == lba || (m_reading && m_inflight <= lba && lba < m_next);
    if (!covered) restartAt(lba);
    m_changed.wait(lock, [&] { return !m_ready.empty() || m_stop; });
    if (m_stop) return false;
    Stretch& s = m_ready.front();
    if (!s.ok) {
        m_failedUntil = s.lba + s.count;
        m_spare.push_back(std::move(s.data));
        m_ready.pop_front();
        m_changed.notify_all();
        return false;
    }
    // A request not wholly inside the front stretch returns false, leaving the caller to read it.
    if (lba < s.lba || lba + count > s.lba + s.count) return false;
    std::memcpy(out, s.data.data() + static_cast<std::size_t>(lba - s.lba) * m_sectorBytes,
                static_cast<std::size_t>(count) * m_sectorBytes);
    // A stretch is freed once its last sector is taken.
    if (lba + count == s.lba + s.count) {
        m_spare.push_back(std::move(s.data));
        m_ready.pop_front();
        m_changed.notify_all();
    }
    return true;
}

void ReadAhead::discard() {
    std::lock_guard lock(m_mutex);
    for (auto& s : m_ready) m_spare.push_back(std::move(s.data));
    m_ready.clear();
    ++m_generation;
    m_active = false;
    // Also clears the failed range, so the next take trusts the read-ahead again.
    m_failedUntil = 0;
}

}  // namespace builder::engine
