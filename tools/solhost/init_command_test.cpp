/*
 * Runs the solhost binary through runProgram with init arguments, then reads the registry, the
 * product values and the root's folders through the host and common APIs to check what each run
 * left. The first test depends on order: its three runs build on one another, so a later check
 * sees the state an earlier run wrote.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/drive_entries.h"
#include "common/product_key.h"
#include "host/registry/registry.h"
#include "host/registry/system.h"
#include "host/root/root.h"
#include "tests/test_support.h"

namespace {

using host::RegKey;
using testsupport::runProgram;

TEST(SolhostInit, InstallsDriveEntriesServiceKeyAndReadAheadSetting) {
    auto r = runProgram("solhost", {"init", "--drives", "3", "--system", "95"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(host::System::kind(), host::VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(common::readProductDword(common::kNumberofCDROMs), 3u);
    EXPECT_EQ(RegKey::open(host::HKEY_LOCAL_MACHINE, common::kMiniportServiceKey).dword("NumberofCDROMs"), 3u);
    EXPECT_EQ(RegKey::open(host::HKEY_LOCAL_MACHINE, common::kDriveEntriesKey).subKeys(),
              (std::vector<std::string>{"ROOT&ADAPTER&000000", "ROOT&ADAPTER&000010", "ROOT&ADAPTER&000020"}));
    // Expects the product's need-reboot value set to 1 once the drive entries have been written.
    EXPECT_EQ(common::readProductDword(common::kNeedReboot), 1u);
    EXPECT_EQ(RegKey::open(host::HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\FileSystem\\CDFS")
                  .binary("Prefetch"),
              std::string("\x80\0\0\0", 4));

    // Running it again keeps what is there unless told otherwise.
    ASSERT_EQ(runProgram("solhost", {"init"}).exitCode, 0);
    // A bare init finds the miniport service key already there and skips install, so the count of
    // 3 stays.
    EXPECT_EQ(common::readProductDword(common::kNumberofCDROMs), 3u);
    ASSERT_EQ(runProgram("solhost", {"init", "--drives", "1", "--system", "nt"}).exitCode, 0);
    // An explicit --drives rebuilds the entries, so only one remains from the three before.
    EXPECT_EQ(RegKey::open(host::HKEY_LOCAL_MACHINE, common::kDriveEntriesKey).subKeys().size(), 1u);
    EXPECT_EQ(host::System::kind(), host::VER_PLATFORM_WIN32_NT);
}

// The catalogue's values exist, empty, from the first init on (so the first
// build is catalogued); a later init keeps what they hold.
TEST(SolhostInit, CreatesTheCatalogueValuesEmptyAndKeepsThemAfterwards) {
    ASSERT_EQ(runProgram("solhost", {"init"}).exitCode, 0);
    RegKey product = RegKey::open(host::HKEY_LOCAL_MACHINE, common::kProductKey);
    ASSERT_TRUE(product);
    for (std::string_view name : {common::kContainerIndex, common::kDefaultMounts, common::kContainerFiles}) {
        auto value = product.value(name);
        ASSERT_TRUE(value) << name;
        EXPECT_EQ(value->type, host::REG_SZ) << name;
        // The empty string is stored as REG_SZ with its terminating NUL, so the data is one zero
        // byte.
        EXPECT_EQ(value->data, std::string(1, '\0')) << name;
    }
    product.setString(common::kContainerIndex, "C:\\IMAGES\\GAME.TWK");
    // With --drives, install runs again, but it writes a catalogue value only when that value is
    // absent, so the index set above survives.
    ASSERT_EQ(runProgram("solhost", {"init", "--drives", "3"}).exitCode, 0);
    EXPECT_EQ(common::readProductString(common::kContainerIndex), "C:\\IMAGES\\GAME.TWK");
}

// A new root has C:\IMAGES, the folder every example builds into, and under
// umask 000 nothing init makes is writable by other accounts.
TEST(SolhostInit, MakesCImagesAndNothingOthersMayWrite) {
    // With umask 0, the file modes come only from what init asks for; the old mask is restored at
    // once so other tests are not affected.
    const mode_t saved = ::umask(0);
    auto r = runProgram("solhost", {"init"});
    ::umask(saved);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto root = host::rootPath();
    EXPECT_TRUE(std::filesystem::is_directory(root / "drive_c" / "IMAGES"));
    std::vector<std::string> writable;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st {};
        // Links are skipped because their own mode bits say nothing about their target; 022 tests
        // the group and other write bits.
        if (::lstat(item.path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 022))
            writable.push_back(item.path().string());
    }
    EXPECT_TRUE(writable.empty()) << writable.front();
}

TEST(SolhostInit, RefusesBadOptions) {
    for (auto args : std::vector<std::vector<std::string>>{
             {"init", "--drives", "0"}, {"init", "--drives", "25"}, {"init", "--system", "98"}, {"init", "extra"}}) {
        auto r = runProgram("solhost", args);
        EXPECT_NE(r.exitCode, 0) << args.back();
        EXPECT_FALSE(r.err.empty());
    }
    // Parsing fails before the root or registry is touched, so no product key may exist
    // afterwards.
    EXPECT_FALSE(RegKey::open(host::HKEY_LOCAL_MACHINE, common::kProductKey));
}

}  // namespace
