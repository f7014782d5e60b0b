#pragma once
// The replies of one NBD connection on their way out. A read worker hands
// its reply over and is free at once: when nothing waits before it, the reply
// goes straight into the socket as far as the socket takes it without
// blocking; what remains is copied into the connection's queue, which the
// connection's own writer thread sends. A client that does not read its
// replies therefore holds up only its own writer, and once no byte has left
// for the stall limit the connection is shut down.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace driver {

class NbdOutput {
public:
    // `sent` is told each reply's `accounted` figure once the reply has left
    // (or been dropped because the connection broke), so the caller can keep
    // its budget of bytes in flight.
    NbdOutput(int fd, std::chrono::milliseconds stallLimit, std::function<void(std::size_t)> sent);
    // Sends what is queued (within the stall limit), then stops the writer.
    ~NbdOutput();
    NbdOutput(const NbdOutput&) = delete;
    NbdOutput& operator=(const NbdOutput&) = delete;

    // Sends or queues `head` + `data` as one reply; never blocks on the peer.
    // False once the connection is broken (the reply is dropped).
    bool send(const std::string& head, const std::uint8_t* data = nullptr, std::size_t n = 0,
              std::size_t accounted = 0);
    // True while nothing waits to be sent.
    bool empty();
    // True once the connection has broken (gone, or stalled past the limit).
    bool broken();

private:
    void writerLoop();
    // Sends all of `bytes` before the stall limit runs out between two progresses.
    bool sendBlocking(const std::string& bytes);

    int m_fd;
    std::chrono::milliseconds m_stallLimit;
    std::function<void(std::size_t)> m_sent;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    struct Pending {
        std::string bytes;
        std::size_t accounted;  // told to `sent` once done
    };
    std::deque<Pending> m_queue;
    bool m_writing = false;  // the writer holds the front reply
    bool m_broken = false;
    bool m_stopping = false;
    std::thread m_writer;
};

}  // namespace driver
