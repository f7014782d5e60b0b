// Round trips per second: DeviceIoControl to a DeviceServer and SendMessage to a
// TopLevelWindow, beside a bare Unix-socket echo of the same size (the floor:
// one write and one read each way, nothing else). All three servers run on a
// thread of this process, so the figures differ only by what each layer adds.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host/drives/device.h"
#include "host/ipc/device_server.h"
#include "host/win/windows.h"

namespace {

// This is the floor for the other two benchmarks. The echo thread reads up to 32 bytes and writes
// back exactly what it got. A read of 0 or an error ends the thread.
void BM_UnixSocketEcho(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::thread echo([fd = fds[1]] {
        char buffer[32];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0 || ::write(fd, buffer, static_cast<size_t>(n)) != n) return;
        }
    });
    // sizeof message is 28: the 26 characters plus two zero bytes, and all 28 are sent.
    char message[28] = "0123456789abcdef0123456789";
    char answer[28];
    for (auto _ : state) {
        if (::write(fds[0], message, sizeof message) != sizeof message) break;
        size_t got = 0;
        // A stream socket may hand the echo back in pieces, so reads repeat until all 28 bytes are
        // back. A failed read leaves the round short.
        while (got < sizeof answer) {
            ssize_t n = ::read(fds[0], answer + got, sizeof answer - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(answer);
    }
    ::shutdown(fds[0], SHUT_RDWR);
    // Shutting down fds[0] makes the echo thread's read return 0, which lets this join finish.
    // Both ends are closed only after that.
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
    // kIsRate divides the iteration count by the measured time, which is wall time here because of
    // UseRealTime.
    state.counters["round_trips/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DeviceIoControl(benchmark::State& state) {
    host::LONG error = 0;
    // The handler sends each call's input back as its output with status 0, which makes it an echo
    // like the socket one.
    auto server = host::DeviceServer::create(
        "benchdev", [](const std::shared_ptr<host::DeviceCall>& call) { call->complete(0, call->input()); }, &error);
    // The device is opened only if the server was created. Otherwise the invalid handle leads to
    // the skip below.
    host::HANDLE device = server ? host::CreateFile("\\\\.\\benchdev", 0, 0, nullptr, host::OPEN_EXISTING, 0, nullptr)
                                 : host::INVALID_HANDLE_VALUE;
    if (device == host::INVALID_HANDLE_VALUE) {
        state.SkipWithError("cannot open the device");
        return;
    }
    unsigned char in[16] = {1, 2, 3}, out[16];
    host::DWORD bytes = 0;
    for (auto _ : state) {
        // The handler ignores the control code, so only the 16-byte copy in and out is measured.
        if (!host::DeviceIoControl(device, 0x00020080, in, sizeof in, out, sizeof out, &bytes, nullptr)) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    host::CloseHandle(device);
    state.counters["round_trips/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SendMessage(benchmark::State& state) {
    host::LONG error = 0;
    // The window procedure ignores the message number and returns w + l.
    auto window = host::TopLevelWindow::create(
        "Bench Window", [](host::UINT, host::WPARAM w, host::LPARAM l) { return static_cast<host::LRESULT>(w) + l; },
        nullptr, &error);
    // A null handle covers both a failed creation and a failed lookup by title.
    host::HWND hwnd = window ? host::FindWindow(nullptr, "Bench Window") : nullptr;
    if (!hwnd) {
        state.SkipWithError("cannot register or find the window");
        return;
    }
    // With l = 1 every answer must be i + 1. Because i changes each round, each round checks a
    // different value.
    host::WPARAM i = 0;
    for (auto _ : state) {
        ++i;
        if (host::SendMessage(hwnd, 0x663, i, 1) != static_cast<host::LRESULT>(i + 1)) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    state.counters["round_trips/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Wall time is used because the servers run on other threads, so the caller's CPU time would miss
// the waiting.
BENCHMARK(BM_UnixSocketEcho)->UseRealTime();
BENCHMARK(BM_DeviceIoControl)->UseRealTime();
BENCHMARK(BM_SendMessage)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // A throw-away host root, so the benchmark never touches a user's.
    std::string pattern = (std::filesystem::temp_directory_path() / "solvane-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string itself, so pattern then names the folder that was
    // created.
    if (!::mkdtemp(pattern.data())) return 1;
    ::setenv("SOLVANE_ROOT", pattern.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    // This returns nonzero if arguments remain after Initialize has taken its own flags.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing at exit.
    std::filesystem::remove_all(pattern, ec);
    return 0;
}
