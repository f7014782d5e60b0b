#pragma once
// The benchmarks' 650 MB data disc (made once by ../shared/bench/make_disc.sh
// into $SOLVANE_BENCH_DATA, default /tmp/solvane-bench) attached as source CD
// drive G: of a fresh host root in a temporary folder. Needs
// SOLVANE_SHARED_BENCH defined as the shared bench folder.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_disc.h"
#include "host/drives/drives.h"
#include "host/win/process.h"

namespace bench {

struct DiscInDrive {
    std::filesystem::path area, iso, cue;
    std::uint64_t bytes = 0;
};

// Runs `argv` and waits; true when it exits with 0.
inline bool runCommand(const std::vector<std::string>& argv) {
    auto p = host::Process::start(argv);
    return p && p->wait() == 0;
}

// Made on first use, with `name` in the temporary folder's name; aborts when
// the disc cannot be made.
inline DiscInDrive& discInDriveG(const std::string& name) {
    namespace fs = std::filesystem;
    static DiscInDrive s = [&] {
        DiscInDrive r;
        r.iso = bench::benchDiscIso();
        r.bytes = fs::file_size(r.iso);
        std::string pattern = "/tmp/solvane-" + name + "-bench-XXXXXX";
        r.area = ::mkdtemp(pattern.data());
        setenv("SOLVANE_ROOT", (r.area / "root").c_str(), 1);
        host::Drives::ensureDefaults();
        // A cue sheet names files in its own folder only.
        r.cue = r.area / "disc.cue";
        std::error_code ec;
        fs::create_hard_link(r.iso, r.area / "disc.iso", ec);
        if (ec) fs::create_symlink(r.iso, r.area / "disc.iso");
        std::ofstream(r.cue) << "FILE \"disc.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
        host::Drives::setRawTarget('G', r.cue);
        host::Drives::setType('G', host::DRIVE_CDROM);
        return r;
    }();
    return s;
}

}  // namespace bench
