// Temporary names of builds: which files a later build (or the service's
// start-up) may remove.
#include "common/build_temps.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace common {
namespace {

namespace fs = std::filesystem;

// Builds the temporary name the header documents, so entries below can carry a chosen process id
// and not only this process's.
std::string tempName(const std::string& final, long pid) {
    return "." + final + ".solbuild-" + std::to_string(pid) + ".tmp";
}

TEST(BuildTemps, OnlyTemporariesOfEndedBuildsAreStale) {
    const fs::path folder = testsupport::scratch() / "images";
    fs::create_directories(folder);
    // The parent process outlives the test, so its id counts as a build that still runs.
    const long dead = testsupport::deadPid(), live = getppid();
    // The link entry points here; its content is checked afterwards to prove the link was neither
    // followed nor its target removed.
    const fs::path outside = testsupport::scratch() / "elsewhere.TWK";
    testsupport::writeFile(outside, "not the build's");
    enum Kind { File, Folder, Link };
    struct Entry {
        std::string name;
        Kind kind;
        bool removed;
    };
    const Entry entries[] = {
        {tempName("GAME.TWK", dead), File, true},
        {tempName("GAME_2.WAV", dead), File, true},
        {tempName("GAME.TWK", live), File, false},      // a build still running
        {tempName("GAME.TWK", getpid()), File, false},  // this process's own
        {tempName("DIR", dead), Folder, false},          // not a file
        {tempName("LINK.TWK", dead), Link, false},       // never followed, nor removed
        {"GAME.TWK", File, false},
        {"GAME.TWK.solbuild-" + std::to_string(dead) + ".tmp", File, false},  // no leading dot
        {".GAME.TWK.solbuild-12x.tmp", File, false},
        {".GAME.TWK.solbuild-.tmp", File, false},
        {".GAME.TWK.solbuild-" + std::to_string(dead) + ".tmp.keep", File, false},
    };
    for (const Entry& e : entries) {
        if (e.kind == Folder) fs::create_directories(folder / e.name);
        else if (e.kind == Link) fs::create_symlink(outside, folder / e.name);
        else testsupport::writeFile(folder / e.name, "x");
    }
    // Only the first two entries are files named for an ended process; every other row differs in
    // liveness, kind or one detail of the name.
    EXPECT_EQ(removeStaleTemps(folder), 2u);
    // symlink_status looks at the entry itself, so a link still counts as present whatever its
    // target.
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(fs::symlink_status(folder / e.name)), !e.removed) << e.name;
    EXPECT_EQ(testsupport::readFile(outside), "not the build's");
    EXPECT_EQ(removeStaleTemps(folder / "none"), 0u) << "a folder that is not there removes nothing";

    long pid = 0;
    // Round trip: the name tempPathFor makes must be recognised and carry this process's id.
    EXPECT_TRUE(isBuildTempName(tempPathFor(folder / "X.TWK").filename().string(), &pid));
    EXPECT_EQ(pid, getpid());
    EXPECT_EQ(tempPathFor(folder / "X.TWK").parent_path(), folder) << "beside the file, on its file system";
}

}  // namespace
}  // namespace common
