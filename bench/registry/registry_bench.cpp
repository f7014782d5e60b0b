// Registry round trips and change-notification latency, beside the same
// operations on a plain SQLite table with the same settings (the floor of a
// registry kept in SQLite). Runs on a temporary host root.
//
//   build/bin/registry_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>

#include "host/registry/registry.h"

namespace {

// Every registry benchmark creates or opens this one key, so values written by an earlier
// benchmark are still present in later ones during the same run.
const char* kKey = "Software\\Brannock\\Solvane";

// main sets this temporary folder before any benchmark runs and removes it at exit; PlainTable
// keeps its database here, and SOLVANE_ROOT points the registry at a subfolder of it.
std::filesystem::path g_area;

void BM_RegistrySet(benchmark::State& state) {
    // The key is created outside the timed loop, so only the set is measured.
    host::RegKey key = host::RegKey::create(host::HKEY_LOCAL_MACHINE, kKey);
    host::DWORD n = 0;
    for (auto _ : state) {
        // The pre-increment gives each iteration a different value, so successive writes carry
        // different data.
        if (key.setDword("NumberofCDROMs", ++n) != host::ERROR_SUCCESS) state.SkipWithError("set failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RegistryQuery(benchmark::State& state) {
    host::RegKey key = host::RegKey::create(host::HKEY_LOCAL_MACHINE, kKey);
    key.setString("ContainerFiles", "C:\\IMAGES\\GAMES.TWK;;");
    char buffer[256];
    for (auto _ : state) {
        // The size is reset on every iteration because a Win32-style query takes it in as the
        // buffer's capacity and writes the returned length back.
        host::DWORD size = sizeof buffer, type = 0;
        host::RegQueryValueEx(key.handle(), "ContainerFiles", &type, reinterpret_cast<host::BYTE*>(buffer), &size);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}

// Open the key, read one value, close it: what the mount manager does per operation.
void BM_RegistryOpenQueryClose(benchmark::State& state) {
    // This temporary key seeds the value and is destroyed at the end of the statement, so the
    // timed loop must open the key itself.
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, kKey).setString("ContainerFiles", "C:\\A.TWK;;");
    for (auto _ : state) {
        // A fresh key is opened and then destroyed at the end of each iteration, so the timing
        // covers the open, the read and the close.
        host::RegKey key = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kKey);
        benchmark::DoNotOptimize(key.string("ContainerFiles"));
    }
    state.SetItemsProcessed(state.iterations());
}

// This is the SQLite floor: one connection with a prepared upsert and a prepared select on a
// two-column kv table, using the same WAL and synchronous=NORMAL settings. The destructor
// finalizes both statements before closing, because SQLite will not fully close a connection that
// still has live statements.
struct PlainTable {
    sqlite3* db = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* get = nullptr;
    PlainTable() {
        auto path = g_area / "plain.db";
        sqlite3_open(path.c_str(), &db);
        // With a 10-second busy timeout, a locked database makes calls wait instead of failing at
        // once.
        sqlite3_busy_timeout(db, 10000);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                         "CREATE TABLE IF NOT EXISTS kv(name TEXT PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
        // An existing name gets its data replaced, so setting the same name again does not fail on
        // the primary key.
        sqlite3_prepare_v2(db, "INSERT INTO kv VALUES (?1, ?2) ON CONFLICT(name) DO UPDATE SET data = excluded.data",
                           -1, &set, nullptr);
        sqlite3_prepare_v2(db, "SELECT data FROM kv WHERE name = ?1", -1, &get, nullptr);
    }
    ~PlainTable() {
        sqlite3_finalize(set);
        sqlite3_finalize(get);
        sqlite3_close(db);
    }
};

void BM_PlainSqliteSet(benchmark::State& state) {
    PlainTable t;
    int n = 0;
    for (auto _ : state) {
        ++n;
        // Each set runs in its own IMMEDIATE transaction, which takes the write lock at BEGIN, and
        // commits per iteration to match one registry write.
        sqlite3_exec(t.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(t.set, 1, "numberofcdroms", -1, SQLITE_STATIC);
        // SQLITE_TRANSIENT makes SQLite copy the 4 bytes of n at bind time, since n changes on
        // every iteration.
        sqlite3_bind_blob(t.set, 2, &n, 4, SQLITE_TRANSIENT);
        sqlite3_step(t.set);
        // The statement has to be reset before it can be stepped again; the bindings remain and
        // are rebound next time anyway.
        sqlite3_reset(t.set);
        sqlite3_exec(t.db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainSqliteQuery(benchmark::State& state) {
    PlainTable t;
    sqlite3_exec(t.db, "INSERT OR REPLACE INTO kv VALUES ('containerfiles', 'C:\\IMAGES\\GAMES.TWK;;')", nullptr,
                 nullptr, nullptr);
    for (auto _ : state) {
        sqlite3_bind_text(t.get, 1, "containerfiles", -1, SQLITE_STATIC);
        sqlite3_step(t.get);
        // The blob pointer is valid only until the reset below, so it is read first.
        benchmark::DoNotOptimize(sqlite3_column_blob(t.get, 0));
        sqlite3_reset(t.get);
    }
    state.SetItemsProcessed(state.iterations());
}

// Time from a write by another connection to the watcher's wake-up.
void BM_NotificationLatency(benchmark::State& state) {
    host::RegKey key = host::RegKey::create(host::HKEY_LOCAL_MACHINE, kKey);
    // The watcher is made once before the loop, so every iteration waits on the same watch.
    host::RegChangeWatcher watcher(host::HKEY_LOCAL_MACHINE, kKey);
    double worstMs = 0;
    host::DWORD n = 0;
    for (auto _ : state) {
        std::chrono::steady_clock::time_point woke;
        // A new thread per iteration blocks for up to 5 seconds and records when it woke; join
        // below orders that write before the main thread reads it.
        std::thread waiter([&] {
            watcher.wait(std::chrono::milliseconds(5000));
            woke = std::chrono::steady_clock::now();
        });
        // Let the waiter settle into its poll cycle at a random phase.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + n % 17));
        auto start = std::chrono::steady_clock::now();
        key.setDword("ContainerFiles", ++n);
        waiter.join();
        double ms = std::chrono::duration<double, std::milli>(woke - start).count();
        worstMs = std::max(worstMs, ms);
        // Under UseManualTime only this write-to-wake interval is reported, not the sleep or the
        // thread start; the value is in seconds.
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
}

}  // namespace

BENCHMARK(BM_RegistrySet);
BENCHMARK(BM_PlainSqliteSet);
BENCHMARK(BM_RegistryQuery);
BENCHMARK(BM_RegistryOpenQueryClose);
BENCHMARK(BM_PlainSqliteQuery);
// There are a fixed 50 iterations with manual timing, reported in milliseconds.
BENCHMARK(BM_NotificationLatency)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array and not a
    // literal pointer.
    char pattern[] = "/tmp/solvane-bench-XXXXXX";
    g_area = mkdtemp(pattern);
    // This is set before any benchmark runs so the registry opens under the temporary root; the 1
    // overwrites any existing value.
    setenv("SOLVANE_ROOT", (g_area / "root").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The registry is closed before its folder is removed.
    host::closeRegistry();
    std::filesystem::remove_all(g_area);
    return 0;
}
