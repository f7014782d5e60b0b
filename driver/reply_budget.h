#pragma once
// The process-wide budget of read replies decoded (or being decoded) but not
// yet sent, shared by every NBD connection of both listeners. Each connection
// also keeps its own cap; this one bounds the sum, so many clients that never
// read their replies cannot together drive the service's memory up. A
// connection with nothing pending may always take one small read beyond the
// sum, so a well-behaved reader is never queued behind greedy ones.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace driver {

class ReplyBudget {
public:
    // `total`: bytes all connections together may hold; `reserve`: the
    // largest read a connection holding nothing is given regardless.
    ReplyBudget(std::size_t total, std::size_t reserve) : m_total(total), m_reserve(reserve) {}
    ReplyBudget(const ReplyBudget&) = delete;
    ReplyBudget& operator=(const ReplyBudget&) = delete;

    // Waits until `bytes` fit for a connection that already holds `held`
    // (a figure the caller keeps and does not change meanwhile), or until
    // `stop` (checked at each release) says to give up; true when granted.
    bool acquire(std::size_t bytes, std::size_t held, const std::function<bool()>& stop);
    void release(std::size_t bytes);
    // Wakes the waiters so that they check their `stop` again.
    void wake();
    std::size_t used();

    // The service's one budget.
    static ReplyBudget& shared();

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    const std::size_t m_total, m_reserve;
    std::size_t m_used = 0;
};

}  // namespace driver
