#include "driver/reply_budget.h"

namespace driver {

bool ReplyBudget::acquire(std::size_t bytes, std::size_t held, const std::function<bool()>& stop) {
    std::unique_lock lock(m_mutex);
    const bool reserved = held == 0 && bytes <= m_reserve;
    // A read larger than the whole budget still runs, once nothing else is held.
    m_freed.wait(lock, [&] { return reserved || m_used + bytes <= m_total || m_used == 0 || stop(); });
    if (!reserved && m_used + bytes > m_total && m_used != 0) return false;
    m_used += bytes;
    return true;
}

void ReplyBudget::release(std::size_t bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_used -= bytes;
    }
    m_freed.notify_all();
}

void ReplyBudget::wake() {
    { std::lock_guard lock(m_mutex); }
    m_freed.notify_all();
}

std::size_t ReplyBudget::used() {
    std::lock_guard lock(m_mutex);
    return m_used;
}

ReplyBudget& ReplyBudget::shared() {
    // 16 MiB per connection (what one nbdcopy keeps in flight) for a few
    // connections at once; beyond that clients take turns.
    static ReplyBudget budget(64u << 20, 1u << 20);
    return budget;
}

}  // namespace driver
