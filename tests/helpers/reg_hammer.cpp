// Test helper: drives the registry from a separate process.
//   reg_hammer write KEY PREFIX COUNT   sets COUNT DWORD values PREFIX0.. one call each
//   reg_hammer watch KEY [TIMEOUT_MS]   prints "ready", then the first change seen and
//                                       the CLOCK_MONOTONIC time (ns) it was seen
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/registry/registry.h"

namespace {

long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int write(const std::string& key, const std::string& prefix, int count) {
    for (int i = 0; i < count; ++i) {
        host::LONG rc = 0;
        host::RegKey k = host::RegKey::create(host::HKEY_LOCAL_MACHINE, key, &rc);
        if (!k || (rc = k.setDword(prefix + std::to_string(i), static_cast<host::DWORD>(i)))) {
            std::fprintf(stderr, "write %d failed: error %d %s\n", i, rc, host::registryLastError().c_str());
            return 1;
        }
    }
    return 0;
}

int watch(const std::string& key, long timeoutMs) {
    host::RegChangeWatcher watcher(host::HKEY_LOCAL_MACHINE, key);
    std::printf("ready\n");
    std::fflush(stdout);
    auto result = watcher.wait(std::chrono::milliseconds(timeoutMs));
    long long seen = monotonicNs();
    const char* names[] = {"changed", "timeout", "cancelled", "gone"};
    std::printf("%s %lld\n", names[static_cast<int>(result)], seen);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "write" && argc == 5) return write(argv[2], argv[3], std::atoi(argv[4]));
    if (verb == "watch" && argc >= 3) return watch(argv[2], argc > 3 ? std::atol(argv[3]) : 10000);
    std::fprintf(stderr, "usage: reg_hammer write KEY PREFIX COUNT | watch KEY [TIMEOUT_MS]\n");
    return 2;
}
