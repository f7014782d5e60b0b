#pragma once
// Reading a data track ahead of the block being stored, on a thread of its
// own, so the drive delivers the next stretch while the engine compresses and
// writes the current one. The thread only reads: a stretch that cannot be
// read is reported to the taker, who then reads block by block with its error
// handling, so what is stored never depends on the read-ahead.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace builder::engine {

class ReadAhead {
public:
    // Reads `count` sectors from `lba` into `out`; true when all were read.
    // Called on the read-ahead thread.
    using Reader = std::function<bool(std::uint32_t lba, std::uint32_t count, std::uint8_t* out)>;

    // Sectors of `sectorBytes` below `end`, read `chunkSectors` at a time,
    // at most `depth` stretches ahead of the taker.
    ReadAhead(Reader reader, std::uint32_t sectorBytes, std::uint32_t end, std::uint32_t chunkSectors = 256,
              std::size_t depth = 2);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Copies sectors [lba, lba + count) into `out` from what was read ahead,
    // waiting for a read under way. False when those sectors lie in a
    // stretch that could not be read (or past the end): the caller reads
    // them itself. Reading ahead follows the taker: a jump starts it anew.
    bool take(std::uint32_t lba, std::uint32_t count, std::uint8_t* out);

    // Forgets everything read so far (the disc may have been changed); the
    // next take starts reading again.
    void discard();

private:
    struct Stretch {
        std::uint32_t lba = 0, count = 0;
        bool ok = false;
        std::vector<std::uint8_t> data;
    };
    void run();
    void restartAt(std::uint32_t lba);

    Reader m_reader;
    const std::uint32_t m_sectorBytes, m_end, m_chunk;
    const std::size_t m_depth;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Stretch> m_ready;
    std::vector<std::vector<std::uint8_t>> m_spare;  // buffers to reuse
    std::uint32_t m_next = 0;        // where the thread reads next
    std::uint32_t m_inflight = 0;    // where the read under way started
    std::uint32_t m_failedUntil = 0; // the taker reads below this itself
    unsigned m_generation = 0;       // a read started before a discard is dropped
    bool m_active = false;           // reading until the taker stops asking
    bool m_reading = false;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace builder::engine
