// solremove as a user runs it: a real process on a terminal, with the player
// and the mount manager windows owned by other processes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/drive_service.h"
#include "common/product_key.h"
#include "host/registry/registry.h"
#include "host/win/process.h"
#include "host/sound/sound_buffer.h"
#include "host/registry/system.h"
#include "host/win/windows.h"
#include "mount/frame_core.h"
#include "mount/mount_doc.h"
#include "tests/service_process.h"
#include "tests/test_support.h"
#include "uninstall/installation_fixture.h"

namespace {

using host::RegKey;
using uninstall::testing::Installation;

// The tests look for their helper programs in SOLVANE_TEST_BIN_DIR.
std::string helper(const char* name) { return std::string(SOLVANE_TEST_BIN_DIR) + "/" + name; }

// A window owned by another process, started in the background.
struct WindowOwner {
    std::thread thread;
    testsupport::RunResult result;
    std::filesystem::path report;

    // Runs window_owner on a thread, passing the title, a report path and the watched files. It
    // then polls up to 100 × 20 ms = 2 s for the window to appear. The constructor returns even if
    // the window never appears, so callers check FindWindow themselves.
    WindowOwner(const std::string& title, const std::vector<std::filesystem::path>& watched) {
        report = testsupport::scratch() / (title + ".report");
        std::vector<std::string> argv{helper("window_owner"), title, report.string()};
        for (const auto& w : watched) argv.push_back(w.string());
        // result is written on this thread and is meant to be read only after the thread is
        // joined.
        thread = std::thread([this, argv] { result = testsupport::runCommand(argv); });
        for (int i = 0; i < 100 && !host::FindWindow(nullptr, title.c_str()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Joining here keeps the thread, which captures this, from outliving the object; tests that
    // read the report join earlier themselves.
    ~WindowOwner() {
        if (thread.joinable()) thread.join();
    }
};

// Polls up to 250 × 20 ms = 5 s for the file, waits 50 ms more, then reads it whether or not it
// appeared.
std::string waitForFile(const std::filesystem::path& path) {
    for (int i = 0; i < 250 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return testsupport::readFile(path);
}

// The mount manager's document running in this process with its window
// "Solvane", as the mount manager runs it; WM_CLOSE ends its message loop
// after recording whether the catalogued files were still there.
struct RunningMountManager {
    std::vector<std::filesystem::path> watched;
    std::thread thread;
    // Shared between the test thread and the document thread, hence atomic.
    std::atomic<bool> ready{false}, closed{false}, filesPresentAtClose{false};

    explicit RunningMountManager(std::vector<std::filesystem::path> files) : watched(std::move(files)) {
        thread = std::thread([this] {
            host::ScriptedMessageBox box;
            mount::CMountDoc doc(box, host::System::kind());
            doc.OnNewDocument();
            host::MessageQueue queue;
            // The second handler runs when the frame gets WM_CLOSE. It notes whether every watched
            // file still exists, then ends the loop below.
            mount::FrameCore frame(doc, queue, {{}, [this] {
                                                    bool all = true;
                                                    for (const auto& f : watched) all = all && std::filesystem::exists(f);
                                                    filesPresentAtClose = all;
                                                    closed = true;
                                                }});
            // ready tells the constructor to stop waiting; an invalid frame leaves it false, and
            // the test's assertion on ready then fails.
            ready = frame.Valid();
            while (!closed) queue.pumpFor(20);
        });
        for (int i = 0; i < 250 && !ready; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~RunningMountManager() {
        // Setting closed ends the message loop even when no WM_CLOSE came, so the join does not
        // wait on it.
        closed = true;
        thread.join();
    }
};

TEST(Solremove, EndToEndWithTheDriveServiceThePlayerAndARunningMountManager) {
    // Sets up a host with two drives as an NT system.
    auto init = testsupport::runProgram("solhost", {"init", "--drives", "2", "--system", "nt"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    testsupport::ServiceProcess service;
    ASSERT_TRUE(service.start());
    Installation install;
    // A real container in drive E, so the service holds it open until the rescan.
    auto iso = testsupport::scratch() / "disc.iso";
    testsupport::writeFile(testsupport::scratch() / "tree" / "README.TXT", "hello");
    // twk turns the ISO into ONE.TWK, replacing the fixture's placeholder file, and solmount puts
    // that container into drive E. The check reads entry 1 of the service's drives.
    ASSERT_EQ(testsupport::runCommand({"genisoimage", "-quiet", "-o", iso.string(), (testsupport::scratch() / "tree").string()}).exitCode, 0);
    ASSERT_EQ(testsupport::runProgram("twk", {"create", iso.string(), (install.folder / "ONE.TWK").string()}).exitCode, 0);
    ASSERT_EQ(testsupport::runProgram("solmount", {(install.folder / "ONE.TWK").string(), "/D:E"}).exitCode, 0);
    ASSERT_FALSE(common::queryService()->drives[1].container.empty());
    auto recorded = testsupport::scratch() / "launched.txt";
    // Set in this process's environment so that processes started from here inherit it;
    // record_args writes its arguments there.
    setenv("RECORD_ARGS_FILE", recorded.c_str(), 1);

    // The real player, playing to the null device, serving the drive service's waits.
    RegKey::create(host::HKEY_LOCAL_MACHINE, host::kHostSettingsKey).setString(host::sound::kSoundSetting, "null");
    auto player = host::Process::start({testsupport::binPath("solplay").string(), "-"});
    ASSERT_TRUE(player);
    for (int i = 0; i < 250 && !host::FindWindow(nullptr, "solplay"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(host::FindWindow(nullptr, "solplay"));
    RunningMountManager mount(install.removed);
    ASSERT_TRUE(mount.ready);
    // The terminal input answers yes to both questions.
    auto run = testsupport::runOnTerminal(
        {testsupport::binPath("solremove").string(), "none.txt", helper("record_args"), "ARG"}, "y\ny\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto playerExit = player->wait(std::chrono::seconds(5));
    ASSERT_TRUE(playerExit) << "solplay did not end after WM_CLOSE";
    EXPECT_EQ(*playerExit, 0);
    EXPECT_TRUE(mount.closed);
    // The mount manager still found every removed file when it closed, so removal began only after
    // its window was closed.
    EXPECT_TRUE(mount.filesPresentAtClose);
    // Every slot emptied and rescanned: the service presents no disc any more.
    EXPECT_EQ(common::readProductString(common::kContainerFiles), ";;");
    auto status = common::queryService();
    ASSERT_TRUE(status);
    for (const auto& drive : status->drives) EXPECT_TRUE(drive.container.empty()) << drive.letter;
    for (const auto& f : install.removed) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    for (const auto& f : install.kept) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(waitForFile(recorded), helper("record_args") + "\n-y\nARG\n--\n");
}

TEST(Solremove, ClosesBothWindowsBeforeTouchingFilesThenRemovesAndStartsTheProgram) {
    // The Windows 95 kind means a single rescan call and removal of the drive entries.
    host::System::setKind(host::VER_PLATFORM_WIN32_WINDOWS);
    Installation install;
    RegKey::create(host::HKEY_LOCAL_MACHINE, "Software\\Vendor");
    auto script = testsupport::scratch() / "uninst.txt";
    // x0102x writes the bytes 0x01 0x02 into the Done value that is checked below.
    testsupport::writeFile(script, "SetRegValue HKEY_LOCAL_MACHINE\\Software\\Vendor\\Done BINARY x0102x\n");
    auto recorded = testsupport::scratch() / "launched.txt";
    setenv("RECORD_ARGS_FILE", recorded.c_str(), 1);

    // Both helpers watch the files to be removed; the report checks below require each report to
    // start with closed and to hold no absent.
    WindowOwner player("solplay", install.removed);
    WindowOwner mount("Solvane", install.removed);
    ASSERT_TRUE(host::FindWindow(nullptr, "solplay"));
    ASSERT_TRUE(host::FindWindow(nullptr, "Solvane"));

    auto run = testsupport::runOnTerminal(
        {testsupport::binPath("solremove").string(), script.string(), helper("record_args"), "ARG WITH"}, "y\ny\n");
    // Three words are needed: an argument with a blank counts as two.
    EXPECT_EQ(run.exitCode, 1);
    // The kBadWordCount text, shown by the terminal box.
    EXPECT_NE(run.err.find("Ungültige Wertanzahl angegeben."), std::string::npos) << run.err;

    run = testsupport::runOnTerminal(
        {testsupport::binPath("solremove").string(), script.string(), helper("record_args"), "ARG"}, "y\ny\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Joining waits for both helpers to end, so their reports are complete when they are read.
    player.thread.join();
    mount.thread.join();
    for (auto* owner : {&player, &mount}) {
        std::string report = testsupport::readFile(owner->report);
        EXPECT_EQ(report.rfind("closed\n", 0), 0u) << report;
        EXPECT_EQ(report.find("absent"), std::string::npos) << "a file was touched before WM_CLOSE:\n" << report;
    }
    for (const auto& f : install.removed) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    for (const auto& f : install.kept) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(common::readProductString(common::kContainerFiles), ";;");
    EXPECT_FALSE(RegKey::open(host::HKEY_LOCAL_MACHINE, "Enum\\ESDI\\VIRTUAL__CD-ROM_DRIVE____"));
    EXPECT_EQ(RegKey::open(host::HKEY_LOCAL_MACHINE, "Software\\Vendor").binary("Done"), std::string("\x01\x02", 2));
    EXPECT_EQ(waitForFile(recorded), helper("record_args") + "\n-y\nARG\n--\n");
}

TEST(Solremove, WithoutATerminalTheQuestionIsAnsweredNoAndNothingIsRemoved) {
    Installation install;
    // runProgram gives no terminal, so the console box answers no: the exit code is 0 and the
    // files stay.
    auto run = testsupport::runProgram("solremove", {"s", "/bin/true", "a"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.err.find("no terminal"), std::string::npos) << run.err;
    for (const auto& f : install.removed) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    // --help alone prints usage and exits 0 without asking anything.
    EXPECT_EQ(testsupport::runProgram("solremove", {"--help"}).exitCode, 0);
}

}  // namespace
