#pragma once
// Test helper (header only): what `iso-info -l` lists for an ISO image, as
// path -> size with "/" ending folders; the yardstick for the disc trees.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/test_support.h"

namespace driver {

// What iso-info -l lists: path -> size, with "/" ending folders (a symbolic
// link's size is its target's length).
inline std::map<std::string, std::uint64_t> isoListing(const std::filesystem::path& iso) {
    auto listed = testsupport::runCommand({"iso-info", "--no-header", "-l", iso.string()});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    static const std::regex entry(R"(^\s+([-dlcbps])\S*\s.*\[LSN\s+\d+\]\s+(\d+)\s+\w+\s+\d+\s+\d+\s+[\d:]+\s\s(.*?)(?: -> .*)?$)");
    std::map<std::string, std::uint64_t> out;
    std::istringstream lines(listed.out);
    std::string line, folder;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '/' && line.back() == ':') folder = line.substr(0, line.size() - 1);
        else if (std::regex_match(line, m, entry) && m[3] != "." && m[3] != "..")
            out[folder + m[3].str() + (m[1] == "d" ? "/" : "")] = m[1] == "d" ? 0 : std::stoull(m[2]);
    }
    return out;
}

}  // namespace driver
