// Test helper: owns a top-level window until it is closed.
//   window_owner TITLE REPORT_FILE [WATCHED_FILE...]
// Prints "ready" once the window exists. On WM_CLOSE it writes to REPORT_FILE
// "closed" and, for each watched file, whether it still existed at that
// moment ("present PATH" / "absent PATH"), then exits 0.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/win/windows.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_owner TITLE REPORT_FILE [WATCHED_FILE...]\n");
        return 2;
    }
    host::MessageQueue queue;
    bool closed = false;
    host::LONG error = 0;
    auto window = host::TopLevelWindow::create(
        argv[1],
        [&](host::UINT message, host::WPARAM, host::LPARAM) -> host::LRESULT {
            if (message != host::WM_CLOSE) return 0;
            std::ofstream report(argv[2]);
            report << "closed\n";
            for (int i = 3; i < argc; ++i)
                report << (std::filesystem::exists(argv[i]) ? "present " : "absent ") << argv[i] << "\n";
            closed = true;
            return 0;
        },
        &queue, &error);
    if (!window) {
        std::fprintf(stderr, "window_owner: cannot create window %s: error %d\n", argv[1], error);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (!closed) queue.pumpFor(100);
    return 0;
}
