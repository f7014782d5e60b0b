#pragma once
// Helpers for tests that run on a real, temporary host root.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The host root of the running test: a fresh temporary folder per test case,
// exported as SOLVANE_ROOT before the case starts and removed after it.
std::filesystem::path root();

// A scratch folder inside the current test's temporary area (not the root).
std::filesystem::path scratch();

struct RunResult {
    int exitCode = -1;   // exit status, or 128 + signal when killed
    std::string out;     // everything written to stdout
    std::string err;     // everything written to stderr
};

// Runs a built program from build/bin with the given arguments (no shell),
// feeding `input` on stdin; waits for it to end.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input = {});

// Runs any executable by path (no shell).
RunResult runCommand(const std::vector<std::string>& argv, const std::string& input = {});

// Runs an executable with a pseudo-terminal as its standard input, as if a
// person typed `typed` at it (stdout and stderr are still captured).
RunResult runOnTerminal(const std::vector<std::string>& argv, const std::string& typed);

// Path of a built program in build/bin.
std::filesystem::path binPath(const std::string& program);
// A process id that no longer runs: a child that has ended and been reaped.
long deadPid();

// Whole file as bytes / writes bytes to a file (creating parents).
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testsupport
