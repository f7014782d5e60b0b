// What the verbs take before they open anything: an input that is a regular
// file (a FIFO or a device would block or never end), and an output that
// is not already there unless the user said to replace it.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/twk/commands.h"

namespace twk {

bool isRegularInput(const std::string& verb, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;  // the verb names the missing file itself
    if (S_ISREG(st.st_mode)) return true;
    std::fprintf(stderr, "twk %s: %s is not a regular file\n", verb.c_str(), path.c_str());
    return false;
}

bool mayWriteOutput(const std::string& verb, const std::string& path, bool force) {
    struct stat st {};
    if (force || ::lstat(path.c_str(), &st) != 0) return true;
    std::fprintf(stderr, "twk %s: %s already exists; use --force to replace it\n", verb.c_str(), path.c_str());
    return false;
}

}  // namespace twk
