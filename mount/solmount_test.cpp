// solmount as a user runs it: a host root made by `solhost init`, the drive
// service `soldrive` running, a container made by `twk create` from an ISO
// image that genisoimage builds, and the disc read back through the NBD
// export with nbdcopy.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/drive_service.h"
#include "common/product_key.h"
#include "host/system.h"
#include "mount/frame_core.h"
#include "tests/service_process.h"
#include "tests/test_support.h"

namespace {

namespace ts = testsupport;
using Clock = std::chrono::steady_clock;

constexpr const char* kGame = "C:\\IMAGES\\GAME.TWK";

// The drive service in the foreground, ended with the test.
using testsupport::ServiceProcess;

struct Disc {
    std::filesystem::path container, extracted;
};

// An ISO image with a few files, its container at C:\IMAGES\GAME.TWK and `twk extract` of that.
Disc makeDisc() {
    const auto tree = ts::scratch() / "tree";
    ts::writeFile(tree / "README.TXT", "Solvane mount test\n");
    std::string data(200 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) >> 3);
    ts::writeFile(tree / "DATA" / "BLOCKS.BIN", data);
    const auto iso = ts::scratch() / "game.iso";
    auto r = ts::runCommand({"genisoimage", "-quiet", "-R", "-J", "-V", "GAME", "-o", iso.string(), tree.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Disc disc{ts::root() / "drive_c" / "IMAGES" / "GAME.TWK", ts::scratch() / "extracted.iso"};
    std::filesystem::create_directories(disc.container.parent_path());
    r = ts::runProgram("twk", {"create", "--compress", "--description", "Game disc", iso.string(),
                               disc.container.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = ts::runProgram("twk", {"extract", disc.container.string(), disc.extracted.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return disc;
}

class SolmountKinds : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        auto init = ts::runProgram("solhost", {"init", "--drives", "2", "--system", GetParam()});
        ASSERT_EQ(init.exitCode, 0) << init.err;
        ASSERT_TRUE(m_service.start());
        auto status = common::queryService();
        ASSERT_TRUE(status);
        ASSERT_EQ(status->drives.size(), 2u);
        ASSERT_EQ(status->drives[1].letter, 'E');
        m_slotOfE = status->drives[1].slot;
    }
    ServiceProcess m_service;
    int m_slotOfE = -1;
};

TEST_P(SolmountKinds, InsertServesTheDiscAndEjectEmptiesTheDrive) {
    const Disc disc = makeDisc();
    auto inserted = ts::runProgram("solmount", {kGame, "/D:E", "/V"});
    ASSERT_EQ(inserted.exitCode, 0) << inserted.err;
    EXPECT_EQ(inserted.err, "");

    const auto copy = ts::scratch() / "copy.iso";
    auto copied = ts::runCommand({"nbdcopy", common::nbdUri('E'), copy.string()});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    EXPECT_TRUE(ts::readFile(copy) == ts::readFile(disc.extracted)) << "drive E does not serve the container";

    common::SlotTable slots;
    slots[static_cast<std::size_t>(m_slotOfE)] = kGame;
    EXPECT_EQ(common::readProductString(common::kContainerFiles), common::formatContainerFiles(slots, 2));
    EXPECT_EQ(common::readProductString(common::kContainerIndex), kGame);
    EXPECT_EQ(common::readProductString(common::kDefaultMounts), "E");

    auto panes = ts::runProgram("solmount", {});
    EXPECT_EQ(panes.exitCode, 0) << panes.err;
    EXPECT_NE(panes.out.find("(D:)   No Disc In Drive\n(E:)   Game disc\n"), std::string::npos) << panes.out;
    EXPECT_NE(panes.out.find("Game disc    C:\\IMAGES\\GAME.TWK  E              Yes     Yes"), std::string::npos)
        << panes.out;

    auto ejected = ts::runProgram("solmount", {"/E", "/D:E"});
    EXPECT_EQ(ejected.exitCode, 0) << ejected.err;
    EXPECT_EQ(common::readProductString(common::kContainerFiles), ";;");
    EXPECT_NE(ts::runCommand({"nbdinfo", "--size", common::nbdUri('E')}).exitCode, 0);

    // The host path names the same file; the catalogue keeps one entry.
    auto byHostPath = ts::runProgram("solmount", {disc.container.string(), "/d:d", "/v"});
    EXPECT_EQ(byHostPath.exitCode, 0) << byHostPath.err;
    EXPECT_EQ(ts::runCommand({"nbdinfo", "--size", common::nbdUri('D')}).out,
              std::to_string(std::filesystem::file_size(disc.extracted)) + "\n");
    EXPECT_EQ(common::readProductString(common::kContainerIndex), kGame);
}

TEST_P(SolmountKinds, VerboseFailuresGoToStandardErrorAndTheExitStatus) {
    auto missing = ts::runProgram("solmount", {"C:\\IMAGES\\NONE.TWK", "/V"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("File is not a Solvane File"), std::string::npos) << missing.err;
    auto silent = ts::runProgram("solmount", {"C:\\IMAGES\\NONE.TWK"});
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_EQ(silent.err, "");
    auto help = ts::runProgram("solmount", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: <container file name>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, SolmountKinds, testing::Values("95", "nt"),
                         [](const auto& p) { return std::string(p.param) == "95" ? "Windows95" : "WindowsNT"; });

TEST(SolmountRunningDocument, AnInsertByAnotherProcessIsAdopted) {
    auto init = ts::runProgram("solhost", {"init", "--drives", "2", "--system", "nt"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    makeDisc();
    host::ScriptedMessageBox box;
    mount::CMountDoc doc(box, host::VER_PLATFORM_WIN32_NT);
    doc.OnNewDocument();
    host::MessageQueue queue;
    mount::FrameCore frame(doc, queue);
    ASSERT_TRUE(frame.Valid());
    ASSERT_TRUE(doc.DrivesUsable());

    auto inserted = ts::runProgram("solmount", {kGame, "/D:E", "/V"});
    ASSERT_EQ(inserted.exitCode, 0) << inserted.err;
    // How soon depends on the load; the notification's latency is measured in registry_bench.
    const auto start = Clock::now();
    while (!doc.EntryInUnit(1) && Clock::now() - start < std::chrono::seconds(5)) queue.pumpFor(2);
    ASSERT_NE(doc.EntryInUnit(1), nullptr);
    EXPECT_EQ(doc.EntryInUnit(1)->m_path, kGame);
    EXPECT_TRUE(box.shown().empty());
}

}  // namespace
