// solmount as a user runs it: a host root made by `solhost init`, the drive
// service `soldrive` running, a container made by `twk create` from an ISO
// image that genisoimage builds, and the disc read back through the NBD
// export with nbdcopy.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "common/drive_service.h"
#include "common/product_key.h"
#include "host/drives/dos_path.h"
#include "host/drives/drives.h"
#include "host/registry/system.h"
#include "mount/frame_core.h"
#include "mount/test_fixture.h"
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

// A container the drive service cannot open is not left "In Use" in an empty
// drive: with /V the file's problem is shown, the exit status is 1, and the
// registry again agrees with what the drive presents.
TEST_P(SolmountKinds, AContainerTheServiceRefusesIsReportedAndTakenBack) {
    const Disc disc = makeDisc();
    const std::string good = ts::readFile(disc.container);
    struct Case {
        const char* name;
        std::string bytes;
        const char* problem;  // a piece of the reason shown
    };
    std::string badFormat = good;
    badFormat[0] = 'w';  // format word 0x77: no format the reader knows
    const Case cases[] = {
        {"HALF.TWK", good.substr(0, good.size() / 2), "HALF.TWK"},
        {"SHORT.TWK", good.substr(0, 300), "SHORT.TWK"},  // passes the container test, but no whole header
        {"DAMAGED.TWK", badFormat, "unknown format word 119"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::writeFile(ts::root() / "drive_c" / "IMAGES" / c.name, c.bytes);
        const std::string dos = std::string("C:\\IMAGES\\") + c.name;
        auto run = ts::runProgram("solmount", {dos, "/D:E", "/V"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("Drive E: holds no disc: the drive service cannot present " + dos + ": "),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.problem, run.err.find(": ") + 2), std::string::npos) << run.err;
        auto status = common::queryService();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->drives[1].container, "");
        EXPECT_EQ(common::parseContainerFiles(common::readProductString(common::kContainerFiles))
                      [static_cast<std::size_t>(m_slotOfE)],
                  "");
        EXPECT_EQ(ts::runProgram("solmount", {dos, "/D:E"}).exitCode, 1) << "silent, but still a failure";
    }
    // A good container afterwards is served as before.
    auto inserted = ts::runProgram("solmount", {kGame, "/D:E", "/V"});
    EXPECT_EQ(inserted.exitCode, 0) << inserted.err;
    EXPECT_EQ(common::queryService()->drives[1].container, disc.container.string());
}

// A DOS path typed without quotes loses its backslashes to the shell; the
// error says so instead of calling the file no container.
TEST_P(SolmountKinds, ADosPathWithoutItsBackslashesIsNamedAsSuch) {
    makeDisc();
    auto run = ts::runProgram("solmount", {"C:IMAGESGAME.TWK", "/D:E", "/V"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("C:IMAGESGAME.TWK is not a complete DOS path: the shell removed its backslashes"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("File is not a Solvane File"), std::string::npos) << run.err;
    EXPECT_EQ(common::readProductString(common::kContainerFiles), "");
    auto help = ts::runProgram("solmount", {"--help"});
    EXPECT_NE(help.out.find("solmount 'C:\\IMAGES\\GAME.TWK' /D:E /V"), std::string::npos) << help.out;
}

using mount::testing::refuseRegistryWrites;

TEST_P(SolmountKinds, EveryRegistryWriteThatFailsIsNamedAndFailsTheRun) {
    makeDisc();
    ASSERT_EQ(ts::runProgram("solmount", {kGame, "/D:D"}).exitCode, 0);
    const std::string before = common::readProductString(common::kContainerFiles);
    refuseRegistryWrites();
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Brannock\\Solvane\\";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> named;  // the values the messages name
    };
    const Case cases[] = {
        {{kGame, "/D:E"}, {key + "ContainerFiles", key + "Default Mounts"}},  // moves it: a new default drive
        {{"/E", "/D:D"}, {key + "ContainerFiles"}},
        {{"C:\\IMAGES\\OTHER.TWK", "/D:E"}, {key + "ContainerFiles", key + "ContainerIndex"}},  // a new entry
    };
    std::filesystem::copy_file(ts::root() / "drive_c" / "IMAGES" / "GAME.TWK", ts::root() / "drive_c" / "IMAGES" / "OTHER.TWK");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto run = ts::runProgram("solmount", c.args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        for (const std::string& value : c.named) {
            const std::size_t at = run.err.find("Unable to store " + value + " in the registry: ");
            EXPECT_NE(at, std::string::npos) << value << "\n" << run.err;
            EXPECT_EQ(run.err.find("Unable to store " + value, at + 1), std::string::npos) << "named once: " << run.err;
        }
        EXPECT_EQ(common::readProductString(common::kContainerFiles), before) << "nothing was stored";
    }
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

// NT letters change at once: the service serves the disc under the new
// letter (NBD export and status) without a restart, and a start letter whose
// range holds another drive (here Z:, the host's /) changes nothing.
TEST(SolmountLetters, NtLettersMoveAtOnceAndNeverOverAnotherDrive) {
    auto init = ts::runProgram("solhost", {"init", "--drives", "2", "--system", "nt"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const Disc disc = makeDisc();
    ASSERT_EQ(ts::runProgram("solmount", {kGame, "/D:E", "/V"}).exitCode, 0);
    const std::string files = common::readProductString(common::kContainerFiles);

    auto refused = ts::runProgram("solmount", {"/S:Y"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Drive letter Z: is in use by another drive."), std::string::npos) << refused.err;
    EXPECT_EQ(host::Drives::folder('Z'), std::filesystem::path("/"));
    EXPECT_EQ(host::GetDriveType("Z:\\"), host::DRIVE_FIXED);

    auto moved = ts::runProgram("solmount", {"/S:F"});
    EXPECT_EQ(moved.exitCode, 0) << moved.err;
    auto status = common::queryService();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->drives.size(), 2u);
    EXPECT_EQ(status->drives[0].letter, 'F');
    EXPECT_EQ(status->drives[1].letter, 'G');
    EXPECT_EQ(status->drives[1].container, disc.container.string());
    EXPECT_EQ(ts::runCommand({"nbdinfo", "--size", common::nbdUri('G')}).out,
              std::to_string(std::filesystem::file_size(disc.extracted)) + "\n");
    EXPECT_NE(ts::runCommand({"nbdinfo", "--size", common::nbdUri('E')}).exitCode, 0);
    EXPECT_EQ(common::readProductString(common::kContainerFiles), files);
    // Ejecting and inserting by the new letter reach the same drive.
    EXPECT_EQ(ts::runProgram("solmount", {"/E", "/D:G"}).exitCode, 0);
    EXPECT_EQ(common::queryService()->drives[1].container, "");
    EXPECT_EQ(ts::runProgram("solmount", {kGame, "/D:F", "/V"}).exitCode, 0);
    EXPECT_EQ(common::queryService()->drives[0].container, disc.container.string());
}

// Many solmount processes inserting and ejecting on a few drives at once: no
// update is lost, and the registry agrees with what every drive presents.
class SolmountConcurrency : public testing::TestWithParam<const char*> {};

TEST_P(SolmountConcurrency, ParallelInsertsAndEjectsLeaveTheRegistryAgreeingWithTheDrives) {
    auto init = ts::runProgram("solhost", {"init", "--drives", "3", "--system", GetParam()});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const Disc disc = makeDisc();
    const std::string names[] = {"A", "B", "C", "D", "E", "F"};
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        std::filesystem::copy_file(disc.container, disc.container.parent_path() / (name + ".TWK"));
        paths.push_back("C:\\IMAGES\\" + name + ".TWK");
    }
    const char letters[] = {'D', 'E', 'F'};
    std::vector<std::vector<std::string>> runs;
    for (int i = 0; i < 30; ++i) {
        const std::string drive = std::string("/D:") + letters[i % 3];
        if (i % 5 == 4)
            runs.push_back({"/E", drive});
        else
            runs.push_back({paths[static_cast<std::size_t>(i) % paths.size()], drive});
    }
    std::vector<int> codes(runs.size(), -1);
    std::vector<std::string> errors(runs.size());
    std::vector<std::thread> waiting;  // each waits for its own solmount process
    for (std::size_t i = 0; i < runs.size(); ++i)
        waiting.emplace_back([&, i] {
            const auto run = ts::runProgram("solmount", runs[i]);
            codes[i] = run.exitCode;
            errors[i] = run.err;
        });
    for (auto& t : waiting) t.join();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i][0] != "/E") {
            EXPECT_EQ(codes[i], 0) << "run " << i << ": " << errors[i];
        }
    }

    // Every container inserted is in the catalogue, once, with its default drive.
    const auto catalogue = common::parseCatalogue(common::readProductString(common::kContainerIndex),
                                                  common::readProductString(common::kDefaultMounts));
    std::set<std::string> listed;
    for (const auto& entry : catalogue) EXPECT_TRUE(listed.insert(entry.path).second) << entry.path;
    EXPECT_EQ(listed, std::set<std::string>(paths.begin(), paths.end()));
    EXPECT_EQ(common::readProductString(common::kDefaultMounts).size(), catalogue.size());
    // Each drive presents exactly what its ContainerFiles slot names.
    const auto slots = common::parseContainerFiles(common::readProductString(common::kContainerFiles));
    const auto status = common::queryService();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->drives.size(), 3u);
    std::set<std::string> held;
    for (const auto& drive : status->drives) {
        const std::string& field = slots[static_cast<std::size_t>(drive.slot)];
        SCOPED_TRACE(std::string("drive ") + drive.letter + ": slot holds \"" + field + "\"");
        if (field.empty()) {
            EXPECT_EQ(drive.container, "");
            continue;
        }
        EXPECT_TRUE(held.insert(field).second) << "one container in two drives";
        EXPECT_EQ(drive.container, host::DosPath::toHost(field).value_or("?").string());
    }
    // A new document reads the same assignments back.
    host::ScriptedMessageBox box;
    mount::CMountDoc doc(box, host::System::kind());
    for (int unit = 0; unit < 3; ++unit) {
        const auto* entry = doc.EntryInUnit(unit);
        const int slot = doc.Drives().slotOf(unit, host::System::kind());
        EXPECT_EQ(entry ? entry->m_path : "", slots[static_cast<std::size_t>(slot)]) << unit;
    }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, SolmountConcurrency, testing::Values("95", "nt"),
                         [](const auto& p) { return std::string(p.param) == "95" ? "Windows95" : "WindowsNT"; });

}  // namespace
