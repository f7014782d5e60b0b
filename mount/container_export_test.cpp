/*
 * Tests exporting a container to a cue sheet and its image file. The first test covers how an
 * offered or typed name becomes the cue path. The second covers an export job run to completion:
 * its progress count, the size of the sector file, and the files it leaves. A second export to the
 * same cue path without leave to replace must fail and leave both files untouched.
 */
#include "mount/container_export.h"

#include <gtest/gtest.h>

#include "mount/test_fixture.h"
#include "tests/test_support.h"

using namespace mount;

namespace {

namespace fs = std::filesystem;

TEST(ContainerExport, TheOfferedAndTypedNamesBecomeCueSheets) {
    // The offered name swaps the container's extension for .cue, so GAME.TWK gives GAME.cue in the
    // same folder.
    EXPECT_EQ(DefaultCuePath("/d/IMAGES/GAME.TWK"), fs::path("/d/IMAGES/GAME.cue"));
    const struct {
        const char* typed;
        const char* cue;
    } cases[] = {{"/o/A", "/o/A.cue"}, {"/o/A.cue", "/o/A.cue"}, {"/o/A.CUE", "/o/A.CUE"},
                 {"/o/A.bin", "/o/A.bin.cue"}, {"/o/disc 1.v2", "/o/disc 1.v2.cue"}};
    // A typed name already ending in .cue, in either case, is kept as it is. Any other extension
    // stays in the name and .cue is appended after it, so A.bin gives A.bin.cue.
    for (const auto& c : cases) EXPECT_EQ(CuePathFor(c.typed), fs::path(c.cue)) << c.typed;
}

TEST(ContainerExport, RunsOnItsThreadAndNeverReplacesFilesUnlessAllowed) {
    const fs::path container = mount::testing::makeContainer("C:\\IMAGES\\GAME.TWK", "Game disc", 3000, true);
    const fs::path out = testsupport::scratch() / "out";
    fs::create_directories(out);
    EXPECT_TRUE(ExistingExportFiles(out / "A.cue").empty());
    {
        ContainerExport job(container, out / "A.cue", false);
        ASSERT_TRUE(job.wait().ok()) << job.wait().message();
        EXPECT_TRUE(job.finished());
        const auto [done, total] = job.progress();
        EXPECT_EQ(done, total);
        EXPECT_EQ(total, 3000u);
        // Each of the 3000 sectors takes 2352 bytes in the .bin file, so the file holds 7,056,000
        // bytes.
        EXPECT_EQ(fs::file_size(out / "A.bin"), 3000u * 2352);
    }
    // Listed with the cue sheet first, then the sector file it names.
    EXPECT_EQ(ExistingExportFiles(out / "A.cue"), (std::vector<fs::path>{out / "A.cue", out / "A.bin"}));
    {
        // Refused without leave to replace: the files stay.
        ContainerExport job(container, out / "A.cue", false);
        // The third argument false withholds leave to replace, so the existing A.cue makes the job
        // fail.
        EXPECT_NE(job.wait().message().find("already exists"), std::string::npos) << job.wait().message();
    }
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(out)) left.push_back(item.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"A.bin", "A.cue"}));
}

}  // namespace
