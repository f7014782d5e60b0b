// Work spread over threads comes back in submission order, never more than
// the slots in flight, each worker with its own index; and the writer built
// on it stores the same file whatever the number of workers.

#include "container/ordered_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "container/reader.h"
#include "container/writer.h"
#include "tests/test_support.h"

namespace container {
namespace {

namespace ts = testsupport;

// For 1, 2 and 5 workers, with three slots per worker, 200 items pass through runInOrder. The work
// triples each input and records which thread ran each worker index and the peak number of calls
// running at once. Its sleep is 50 × (7 − item mod 7) µs: 350 µs for item 0 and 50 µs for item 6.
TEST(OrderedWorkers, ResultsComeBackInOrderWithBoundedSlotsAndOneIndexPerWorker) {
    for (unsigned workers : {1u, 2u, 5u}) {
        const std::size_t slots = 3 * workers;
        std::vector<std::size_t> input(slots), output(slots);
        std::vector<std::set<std::thread::id>> threadsOf(workers);
        std::mutex mutex;
        std::atomic<int> busy{0}, mostBusy{0};
        // The work reads only input[slot] and writes only output[slot]. Later items reuse the same
        // slot, so the check in the finish callback relies on a slot not being refilled before its
        // result has been finished.
        OrderedWorkers pool(workers, slots, [&](std::size_t slot, unsigned w) {
            ASSERT_LT(w, workers);
            const int now = ++busy;
            // Raises mostBusy to now unless another thread already stored a value at least as
            // high. On failure compare_exchange_weak reloads seen, so the loop ends once mostBusy
            // >= now.
            for (int seen = mostBusy; now > seen && !mostBusy.compare_exchange_weak(seen, now);) {
            }
            // Later items finish first more often than not.
            std::this_thread::sleep_for(std::chrono::microseconds(50 * (7 - input[slot] % 7)));
            output[slot] = input[slot] * 3;
            {
                // threadsOf is shared by every worker, so the insert needs the mutex even though
                // each worker index has its own set.
                std::lock_guard lock(mutex);
                threadsOf[w].insert(std::this_thread::get_id());
            }
            --busy;
        });
        std::vector<std::size_t> seen;
        std::size_t mostInFlight = 0;
        // The first callback fills input[slot] before the work runs on that slot. The second
        // callback gets results in item order, and returning true keeps the run going to the last
        // item.
        const bool all = runInOrder(
            pool, 200, [&](std::size_t slot, std::size_t item) { input[slot] = item; },
            [&](std::size_t slot, std::size_t item) {
                // Sampled at every finish, the number of slots in use must never exceed the slots
                // given to the pool.
                mostInFlight = std::max(mostInFlight, pool.inFlight());
                EXPECT_EQ(output[slot], item * 3);
                seen.push_back(item);
                return true;
            });
        EXPECT_TRUE(all);
        ASSERT_EQ(seen.size(), 200u);
        // Submission order: the i-th finished item must be item i, even though the shorter sleeps
        // let later items complete first.
        for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
        EXPECT_LE(mostInFlight, slots);
        // mostBusy bounds real concurrency by the worker count, which is tighter than the slot
        // count.
        EXPECT_LE(mostBusy.load(), static_cast<int>(workers));
        // One thread per worker index; with one worker, the caller's own.
        for (const auto& ids : threadsOf) EXPECT_LE(ids.size(), 1u);
        // With a single worker the test requires the work to run on the calling thread itself.
        if (workers == 1) {
            EXPECT_EQ(*threadsOf[0].begin(), std::this_thread::get_id());
        }
    }
}

// The finish callback returns false at item 9, so items 0 to 9 give exactly 10 finishes and
// runInOrder returns false.
TEST(OrderedWorkers, AFinishReturningFalseStopsAndTheRestIsDropped) {
    std::atomic<int> worked{0};
    OrderedWorkers pool(3, 6, [&](std::size_t, unsigned) { ++worked; });
    std::size_t finished = 0;
    EXPECT_FALSE(runInOrder(pool, 1000, [](std::size_t, std::size_t) {},
                            [&](std::size_t, std::size_t item) {
                                ++finished;
                                return item < 9;
                            }));
    EXPECT_EQ(finished, 10u);
    // At most 10 items were finished, plus up to 6 more that may already have been handed to the 6
    // slots when the stop came.
    EXPECT_LE(worked.load(), 10 + 6);
}

// Sectors that compress (text), that do not (noise) and runs of zeros, by block.
class MixedSource : public SectorSource {
public:
    // Only sectors below failAt are delivered. With the UINT32_MAX default, every requested sector
    // is delivered.
    explicit MixedSource(std::uint32_t failAt = UINT32_MAX) : m_failAt(failAt) {}
    std::uint32_t readSectors(std::uint32_t lba, std::uint32_t count, std::uint32_t bytes, std::uint8_t* out) override {
        // m_caller is captured when the source is built, so every read must come from the thread
        // that built it, whatever the worker count.
        EXPECT_EQ(std::this_thread::get_id(), m_caller);
        reads.push_back(lba);
        std::uint32_t got = 0;
        // Stops at the first sector at or past failAt and returns how many were delivered: lba
        // 352, count 16 and failAt 355 give 3.
        for (; got < count && lba + got < m_failAt; ++got) {
            std::uint8_t* s = out + static_cast<std::size_t>(got) * bytes;
            // Content depends only on the sector number, so a second MixedSource reproduces
            // exactly what the first delivered.
            std::mt19937 rng(lba + got);
            // The kind changes every 16 sectors and cycles through 5: kinds 0–2 are text patterns,
            // 3 is noise, 4 is zeros. Sector 50 gives 50/16 = 3, so noise; sector 70 gives 4, so
            // zeros.
            const unsigned kind = ((lba + got) / 16) % 5;
            for (std::uint32_t i = 0; i < bytes; ++i)
                s[i] = kind == 4 ? 0 : kind == 3 ? static_cast<std::uint8_t>(rng()) : "block text "[(i * kind + lba) % 11];
        }
        return got;
    }
    // The lba of every call in order, compared across worker counts to show the reads are
    // identical.
    std::vector<std::uint32_t> reads;

private:
    std::uint32_t m_failAt;
    std::thread::id m_caller = std::this_thread::get_id();
};

struct Written {
    std::string bytes;
    std::vector<std::uint64_t> progress;
    std::vector<std::uint32_t> reads;
    Status status;
};

// Writes a compressed single-track container of end sectors with the given number of compression
// workers. The file is named by the worker count, so serial and parallel files coexist.
// cancelAfter makes that numbered progress call return false.
Written writeWith(unsigned workers, std::uint32_t end, std::uint32_t failAt, int cancelAfter = -1) {
    const auto path = ts::scratch() / ("W" + std::to_string(workers) + ".TWK");
    Header h;
    h.format = kFormatCompressed;
    h.imageSize = end * kSectorBytes;
    h.leadOut = end;
    auto w = ContainerWriter::create(path, h);
    EXPECT_TRUE(w) << w.message();
    (*w)->setCompressWorkers(workers);
    MixedSource source(failAt);
    Written out;
    const auto caller = std::this_thread::get_id();
    auto track = (*w)->writeDataTrack(0, source, [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        // Progress counts the sectors from 16 up to end, the range the source is read over.
        EXPECT_EQ(total, end - 16u);
        out.progress.push_back(done);
        // Never more than 32 blocks per worker read ahead of the one stored.
        EXPECT_LE(static_cast<std::int64_t>(source.reads.back()) - static_cast<std::int64_t>(16 + done),
                  32 * 16 * static_cast<std::int64_t>(workers));
        // Returning false cancels the write. With cancelAfter 3, the third call is the one that
        // returns false.
        return cancelAfter < 0 || static_cast<int>(out.progress.size()) < cancelAfter;
    });
    out.status = track.status();
    // finish runs only on success. Otherwise the test reads the file exactly as the failed write
    // left it.
    if (track) {
        EXPECT_TRUE((*w)->finish());
    }
    out.bytes = ts::readFile(path);
    out.reads = source.reads;
    return out;
}

// Every sector the source delivered reads back as delivered (the source is
// read block by block, as the writer reads it); sectors of the last stored
// block that the source did not deliver read back as zeros.
void expectStoredAsDelivered(const std::filesystem::path& path, std::uint32_t end, std::uint32_t failAt) {
    auto reader = ContainerReader::open(path);
    ASSERT_TRUE(reader) << reader.message();
    // A source that fails before end leaves the track cut short, which verify's stored-sector
    // check rejects, so only complete files are verified.
    if (failAt >= end) EXPECT_TRUE((*reader)->verify());
    MixedSource source(failAt);
    std::vector<std::uint8_t> got(16 * kSectorBytes), want(16 * kSectorBytes);
    // Only blocks starting below failAt are compared. n is the block's own sector count: with end
    // = 16 + 640 + 7, the last block has 7.
    for (std::uint32_t block = 16; block < std::min(end, failAt); block += 16) {
        const std::uint32_t n = std::min(16u, end - block);
        // want is zeroed first, so sectors past failAt in the last block must read back as zeros.
        std::fill(want.begin(), want.end(), 0);
        source.readSectors(block, n, kSectorBytes, want.data());
        ASSERT_TRUE((*reader)->readSectors(block, n, std::span(got).first(n * kSectorBytes))) << "block " << block;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + n * kSectorBytes, want.begin())) << "block " << block;
    }
}

// The cases cover a partial last block, failures inside a block and on a block boundary, and a
// one-sector track. They also cover failure at sector 16 and at the start of a 7-sector tail. For
// each, 2, 3 and 8 workers must match the serial file byte for byte, along with its progress and
// reads.
TEST(ParallelWriter, EveryWorkerCountStoresTheSerialFileAndProgress) {
    struct Case {
        std::uint32_t end, failAt;
    };
    for (const Case c : {Case{16 + 16 * 40 + 7, UINT32_MAX}, Case{16 + 16 * 40, 16 + 16 * 21 + 3},
                         Case{16 + 16 * 40, 16 + 16 * 21}, Case{17, UINT32_MAX}, Case{16 + 16 * 3, 16},
                         Case{16 + 16 * 3 + 7, 16 + 16 * 3}}) {
        const Written serial = writeWith(1, c.end, c.failAt);
        ASSERT_TRUE(serial.status) << serial.status.message();
        // writeWith(1) wrote W1.TWK; the serial file is checked against the source before the
        // parallel files are compared with it.
        expectStoredAsDelivered(ts::scratch() / "W1.TWK", c.end, c.failAt);
        for (unsigned workers : {2u, 3u, 8u}) {
            const Written parallel = writeWith(workers, c.end, c.failAt);
            ASSERT_TRUE(parallel.status) << parallel.status.message();
            EXPECT_TRUE(parallel.bytes == serial.bytes) << "end " << c.end << " failAt " << c.failAt << " workers "
                                                        << workers;
            EXPECT_EQ(parallel.progress, serial.progress);
            EXPECT_EQ(parallel.reads, serial.reads);
        }
    }
}

TEST(ParallelWriter, ACancelFromProgressStopsReadingAndFails) {
    // 6400 sectors after sector 16 make 400 blocks, far more than get through before the third
    // progress call cancels.
    const Written w = writeWith(4, 16 + 16 * 400, UINT32_MAX, /*cancelAfter=*/3);
    EXPECT_FALSE(w.status);
    EXPECT_NE(w.status.message().find("cancelled"), std::string::npos) << w.status.message();
    EXPECT_EQ(w.progress.size(), 3u);
    // At most 3 blocks reported plus the read-ahead of 32 per worker for 4 workers.
    EXPECT_LE(w.reads.size(), 3u + 32 * 4);
}

}  // namespace
}  // namespace container
