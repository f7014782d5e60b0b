#pragma once
// Test helper (header only): what `iso-info -l` lists for an ISO image, as
// path -> size with "/" ending folders; the yardstick for the disc trees.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace driver {

// What iso-info -l lists: path -> size, with "/" ending folders; a symbolic
// link as the disc's files are shown: one naming a file on the disc (from
// the disc's root when absolute) is that file, any other is left out.
inline std::map<std::string, std::uint64_t> isoListing(const std::filesystem::path& iso) {
    auto listed = testsupport::runCommand({"iso-info", "--no-header", "-l", iso.string()});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    static const std::regex entry(R"(^\s+([-dlcbps])\S*\s.*\[LSN\s+\d+\]\s+(\d+)\s+\w+\s+\d+\s+\d+\s+[\d:]+\s\s(.*?)(?: -> (.*))?$)");
    std::map<std::string, std::uint64_t> out;
    std::istringstream lines(listed.out);
    std::string line, folder;
    std::smatch m;
    std::map<std::string, std::string> links;  // link path -> the path it names, "" when out of the disc
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '/' && line.back() == ':') folder = line.substr(0, line.size() - 1);
        else if (std::regex_match(line, m, entry) && m[3] != "." && m[3] != "..") {
            const std::string path = folder + m[3].str();
            if (m[1] == "l") {
                const std::string target = m[4].str();
                std::vector<std::string> parts;
                bool outside = false;
                std::istringstream words((target.starts_with("/") ? "" : folder) + "/" + target);
                for (std::string part; std::getline(words, part, '/');) {
                    if (part.empty() || part == ".") continue;
                    if (part != "..") parts.push_back(part);
                    else if (parts.empty()) outside = true;
                    else parts.pop_back();
                }
                std::string named;
                for (const auto& part : parts) named += "/" + part;
                links[path] = outside ? "" : named;
                continue;
            }
            out[path + (m[1] == "d" ? "/" : "")] = m[1] == "d" ? 0 : std::stoull(m[2]);
        }
    }
    for (std::size_t pass = 0; pass < links.size(); ++pass)  // a link to a link resolves on a later pass
        for (const auto& [path, named] : links) {
            auto file = out.find(named);
            if (!named.empty() && file != out.end()) out[path] = file->second;
        }
    return out;
}

}  // namespace driver
