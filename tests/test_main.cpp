// GoogleTest main for every test program: each test case runs on its own
// temporary host root, so no test sees another's registry or drives.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "tests/hang_watchdog.h"

namespace {

class FreshRootListener : public testing::EmptyTestEventListener {
    std::filesystem::path m_area;

    void OnTestStart(const testing::TestInfo&) override {
        std::string pattern = (std::filesystem::temp_directory_path() / "solvane-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        m_area = pattern;
        auto root = m_area / "root";
        std::filesystem::create_directories(root);
        setenv("SOLVANE_ROOT", root.c_str(), 1);
    }

    void OnTestEnd(const testing::TestInfo& info) override {
        if (std::getenv("SOLVANE_KEEP_TEST_ROOT") && info.result()->Failed()) return;
        std::error_code ec;
        std::filesystem::remove_all(m_area, ec);
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshRootListener);
    if (auto* watchdog = testsupport::HangWatchdog::fromEnvironment())
        testing::UnitTest::GetInstance()->listeners().Append(watchdog);
    return RUN_ALL_TESTS();
}
