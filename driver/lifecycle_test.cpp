// Starting on first use, one service per host root, restarts.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "common/build_temps.h"
#include "common/drive_service.h"
#include "driver/service_fixture.h"
#include "host/root/root.h"

namespace driver {
namespace {

namespace ts = testsupport;
namespace fs = std::filesystem;

// Stops a background service the test started, whatever happens.
struct StopAtEnd {
    ~StopAtEnd() { common::stopService(); }
};

TEST(Lifecycle, ProgramsStartOneBackgroundServiceAndStopEndsIt) {
    installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 2);
    StopAtEnd stop;
    const auto folder = ts::binPath("soldrive").parent_path();
    std::vector<std::thread> starters;
    std::atomic<int> failures{0};
    for (int i = 0; i < 3; ++i)
        starters.emplace_back([&] {
            std::string message;
            if (common::ensureServiceRunning(folder, std::chrono::seconds(15), &message) != host::ERROR_SUCCESS) {
                ADD_FAILURE() << message;
                ++failures;
            }
        });
    for (auto& t : starters) t.join();
    ASSERT_EQ(failures.load(), 0);
    auto first = common::queryService();
    ASSERT_TRUE(first);
    EXPECT_EQ(ts::readFile(common::servicePidFile()), std::to_string(first->pid) + "\n");
    EXPECT_EQ(common::ensureServiceRunning(folder), host::ERROR_SUCCESS);
    EXPECT_EQ(common::queryService()->pid, first->pid);  // no second service

    // A second service for the same root refuses to start.
    auto second = ts::runProgram("soldrive", {"--foreground"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("already runs"), std::string::npos) << second.err;

    EXPECT_EQ(common::stopService(), host::ERROR_SUCCESS);
    EXPECT_FALSE(common::queryService());
    EXPECT_FALSE(std::filesystem::exists(common::servicePidFile()));
}

TEST(Lifecycle, RebootBringsTheDrivesUpAgainFromTheRegistry) {
    installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 2, {"", "FF"});
    StopAtEnd stop;
    ServiceProcess foreground;
    ASSERT_TRUE(foreground.start()) << foreground.log();
    EXPECT_EQ(common::queryService()->drives[1].letter, 'F');

    // A restart request (what ExitWindowsEx leaves) reboots in place with the new letter.
    host::RegKey::open(host::HKEY_LOCAL_MACHINE, std::string(kDriveEntriesKey) + "\\ROOT&ADAPTER&000010")
        .setString("UserDriveLetterAssignment", "KK");
    ts::writeFile(host::runPath() / "restart-requested", "");
    // The service is briefly away while it reboots; wait for the new letter.
    char letter = 0;
    for (int i = 0; i < 250 && letter != 'K'; ++i) {
        if (auto status = common::queryService(); status && status->drives.size() == 2) letter = status->drives[1].letter;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(letter, 'K');
    EXPECT_EQ(host::GetDriveType("F:\\"), host::DRIVE_NO_ROOT_DIR);  // the old letter is gone
    EXPECT_EQ(host::GetDriveType("K:\\"), host::DRIVE_CDROM);

    // A build that ended without clearing up (killed) left a temporary; this
    // process's own, a running build's, stays.
    const fs::path images = ts::scratch() / "IMAGES";
    fs::create_directories(images);
    const pid_t killed = ::fork();
    if (killed == 0) {
        common::noteBuildFolder(images);
        ts::writeFile(common::tempPathFor(images / "OLD.TWK"), "left by a killed build");
        ::_exit(0);
    }
    ::waitpid(killed, nullptr, 0);
    ts::writeFile(common::tempPathFor(images / "NEW.TWK"), "a running build's");
    common::noteBuildFolder(images);

    // solhost reboot boots the same process again, which keeps the options it
    // was started with, and clears what ended builds left.
    const auto before = common::queryService();
    ASSERT_TRUE(before);
    auto reboot = ts::runProgram("solhost", {"reboot"});
    EXPECT_EQ(reboot.exitCode, 0) << reboot.err;
    EXPECT_NE(reboot.out.find("restarted the drive service"), std::string::npos) << reboot.out;
    EXPECT_NE(reboot.out.find("removed 1 temporary file of ended builds in " + images.string() + "\n"),
              std::string::npos)
        << reboot.out;
    long pid = 0;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(images))
        if (common::isBuildTempName(e.path().filename().string(), &pid)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{common::tempPathFor(images / "NEW.TWK").filename().string()});
    auto after = common::queryService();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->pid, static_cast<std::uint32_t>(foreground.pid()));
    EXPECT_GT(after->boot, before->boot);
    EXPECT_EQ(after->drives.size(), 2u);
}

TEST(Lifecycle, NtBootUsesRecordedLettersAndSkipsTakenOnes) {
    installDrives(host::VER_PLATFORM_WIN32_NT, 3);
    auto disk = host::RegKey::create(host::HKEY_LOCAL_MACHINE, kSystemDiskKey);
    disk.setString(drivePathForSlot(0), "H:");
    disk.setString(drivePathForSlot(2), "C:");  // taken by the C: drive
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << service.log();
    auto status = common::queryService();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->drives.size(), 3u);
    EXPECT_EQ(status->drives[0].letter, 'H');
    EXPECT_EQ(status->drives[1].letter, 'D');
    EXPECT_EQ(status->drives[2].letter, 'E');
    EXPECT_EQ(status->drives[2].address, (common::ScsiAddress{1, 1, 2, 0}));
    char target[128] = {};
    ASSERT_GT(host::QueryDosDevice("H:", target, sizeof target), 0u);
    EXPECT_EQ(std::string(target), drivePathForSlot(0));
}

}  // namespace
}  // namespace driver
