#pragma once
// The benchmarks' 650 MB data disc: the shared make_disc.sh's 620 MiB ISO
// image in $SOLVANE_BENCH_DATA (default /tmp/solvane-bench), made when missing.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/spawn.h"

namespace bench {

// The image's path; aborts when it cannot be made.
inline std::filesystem::path benchDiscIso() {
    const char* data = std::getenv("SOLVANE_BENCH_DATA");
    const std::filesystem::path dir = data ? data : "/tmp/solvane-bench";
    std::filesystem::create_directories(dir);
    const std::filesystem::path iso = dir / "disc650.iso";
    if (!std::filesystem::exists(iso) &&
        run({"bash", std::string(SOLVANE_SHARED_BENCH) + "/make_disc.sh", iso.string(), "620"}) != 0)
        std::abort();
    return iso;
}

}  // namespace bench
