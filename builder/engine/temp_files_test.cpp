// A build keeps the earlier image under its names until the new one is complete.
#include "common/build_temps.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "builder/engine/engine_test_fixture.h"
#include "container/reader.h"

namespace builder::engine {
namespace {

using namespace testing;
namespace fs = std::filesystem;

std::string tempName(const std::string& final, long pid) {
    return "." + final + ".solbuild-" + std::to_string(pid) + ".tmp";
}

std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The wizard asked and Yes was chosen: the engine replaces an earlier image.
TEST(TempFiles, TheEarlierImageKeepsItsNamesUntilTheNewOneIsComplete) {
    EngineFixture f(false, "mixed", {"--audio-tracks", "2", "--track-seconds", "2"});
    const fs::path images = f.hostPath("C:\\IMAGES");
    for (const char* name : {"X.TWK", "X_2.WAV", "X_3.WAV"}) testsupport::writeFile(images / name, "earlier");
    const std::string stale = tempName("X.TWK", testsupport::deadPid()), running = tempName("Y.TWK", getppid());
    testsupport::writeFile(images / stale, "killed build");
    testsupport::writeFile(images / running, "live build");
    ASSERT_TRUE(f.queue.add(f.job(false)));
    // At every pump the earlier files are whole under their names; cancel
    // once the second audio track is being extracted.
    bool sawTemporaries = false;
    f.page.onPump = [&] {
        for (const char* name : {"X.TWK", "X_2.WAV", "X_3.WAV"})
            ASSERT_EQ(testsupport::readFile(images / name), "earlier") << name;
        sawTemporaries = sawTemporaries || fs::exists(common::tempPathFor(images / "X.TWK"));
        if (f.engine.audioState() == 2 && f.page.tracks.size() == 2) f.engine.Cancel();
    };
    EXPECT_EQ(f.engine.BuildAll(), PageResult::Cancelled);
    EXPECT_TRUE(sawTemporaries);
    EXPECT_EQ(folderNames(images), (std::vector<std::string>{running, "X.TWK", "X_2.WAV", "X_3.WAV"}))
        << "the cancelled build's temporaries and the killed build's are gone";

    f.page.onPump = nullptr;
    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);
    auto reader = container::ContainerReader::open(images / "X.TWK");
    ASSERT_TRUE(reader) << reader.message();
    EXPECT_TRUE((*reader)->verify().ok());
    for (const char* name : {"X_2.WAV", "X_3.WAV"}) EXPECT_EQ(testsupport::readFile(images / name).substr(0, 4), "RIFF");
    for (const std::string& name : folderNames(images)) {
        long pid = 0;
        EXPECT_TRUE(name == running || !common::isBuildTempName(name, &pid)) << name << " left behind";
    }
}

}  // namespace
}  // namespace builder::engine
