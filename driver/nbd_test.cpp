// The NBD export spoken to byte by byte: option errors, read-only refusals,
// bounds, protocol faults, and media changes under a connected client.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "common/drive_service.h"
#include "driver/nbd_protocol.h"
#include "driver/nbd_test_client.h"
#include "driver/service_fixture.h"

namespace driver {
namespace {

namespace ts = testsupport;
using testing::Client;


std::filesystem::path makeContainer(const std::string& name, const std::string& fill, std::size_t bytes = 64 * 1024) {
    const auto tree = ts::scratch() / ("tree-" + name);
    ts::writeFile(tree / "FILL.BIN", std::string(bytes, fill[0]));
    const auto iso = ts::scratch() / (name + ".iso");
    EXPECT_EQ(ts::runCommand({"genisoimage", "-quiet", "-o", iso.string(), tree.string()}).exitCode, 0);
    const auto twk = ts::scratch() / (name + ".twk");
    EXPECT_EQ(ts::runProgram("twk", {"create", "--compress", iso.string(), twk.string()}).exitCode, 0);
    return twk;
}

TEST(Nbd, HandshakeOptionsAndReadOnlyTransmission) {
    installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 2);
    const auto twk = makeContainer("one", "A");
    ASSERT_TRUE(common::writeProductString(common::kContainerFiles, twk.string() + ";;"));
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << service.log();
    const auto size = common::queryService()->drives[0].sizeBytes;
    ASSERT_GT(size, 0u);
    {
        Client c;
        ASSERT_TRUE(c.ok());
        c.option(nbd::OPT_LIST, "");  // the empty drive E is not listed: it cannot be opened
        EXPECT_EQ(c.reply().first, nbd::REP_SERVER);
        EXPECT_EQ(c.reply().first, nbd::REP_ACK);
        c.option(nbd::OPT_LIST, "x");
        EXPECT_EQ(c.reply().first, nbd::REP_ERR_INVALID);
        c.option(nbd::OPT_GO, "\0\0\0\x09" "E");  // name length past the data
        EXPECT_EQ(c.reply().first, nbd::REP_ERR_INVALID);
        c.option(nbd::OPT_GO, Client::goData("Q"));
        EXPECT_EQ(c.reply().first, nbd::REP_ERR_UNKNOWN);
        auto [type, text] = (c.option(nbd::OPT_INFO, Client::goData("E")), c.reply());
        EXPECT_EQ(type, nbd::REP_ERR_UNKNOWN);
        EXPECT_NE(text.find("holds no disc"), std::string::npos) << text;
        c.option(99, "abc");
        EXPECT_EQ(c.reply().first, nbd::REP_ERR_UNSUP);
        ASSERT_TRUE(c.go("d:"));
        EXPECT_EQ(c.command(nbd::CMD_READ, size - 2048, 2048).first, 0u);
        EXPECT_EQ(c.command(nbd::CMD_READ, size - 2048, 2049).first, nbd::ERR_EINVAL);
        EXPECT_EQ(c.command(nbd::CMD_READ, ~0ull - 10, 100).first, nbd::ERR_EINVAL);
        EXPECT_EQ(c.command(nbd::CMD_READ, 0, nbd::kMaxPayload + 1).first, nbd::ERR_EINVAL);
        EXPECT_EQ(c.command(nbd::CMD_WRITE, 0, 4, "abcd").first, nbd::ERR_EPERM);
        EXPECT_EQ(c.command(nbd::CMD_TRIM, 0, 4096).first, nbd::ERR_EPERM);
        EXPECT_EQ(c.command(3 /* flush, not offered */, 0, 0).first, nbd::ERR_EINVAL);
        // A request with a wrong magic ends the connection.
        c.send(std::string(28, 'z'));
        EXPECT_EQ(c.recv(16), "");
    }
    {
        Client c;  // an option header with a wrong magic ends the handshake
        ASSERT_TRUE(c.ok());
        c.send(std::string(16, 'q'));
        EXPECT_EQ(c.recv(20), "");
    }
    EXPECT_TRUE(service.running());
}

// nbdinfo --list opens every export listed and fails on the first refusal:
// empty drives (the default state) must not break the listing.
TEST(Nbd, ListingWorksWithEmptyDrives) {
    installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 3);
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << service.log();
    const std::string socket = "nbd+unix:///?socket=" + common::nbdSocketPath().string();
    auto none = ts::runCommand({"nbdinfo", "--list", socket});
    EXPECT_EQ(none.exitCode, 0) << none.out << none.err;
    const auto twk = makeContainer("listed", "L");
    ASSERT_TRUE(common::writeProductString(common::kContainerFiles, ";" + twk.string() + ";;"));
    ASSERT_EQ(sendRescan(host::VER_PLATFORM_WIN32_WINDOWS, *common::queryService(), 1, true), host::ERROR_SUCCESS);
    auto one = ts::runCommand({"nbdinfo", "--list", socket});
    EXPECT_EQ(one.exitCode, 0) << one.out << one.err;
    EXPECT_NE(one.out.find("export=\"E\""), std::string::npos) << one.out;
    EXPECT_NE(one.out.find(twk.string()), std::string::npos) << one.out;  // its description
    EXPECT_EQ(one.out.find("export=\"D\""), std::string::npos) << one.out;
    EXPECT_EQ(one.out.find("export=\"F\""), std::string::npos) << one.out;
}

TEST(Nbd, MediaChangeNeverServesTheOldDisc) {
    installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 1);
    const auto first = makeContainer("first", "A"), second = makeContainer("second", "B");
    ASSERT_TRUE(common::writeProductString(common::kContainerFiles, first.string() + ";"));
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << service.log();
    const auto status = common::queryService();
    Client c;
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.go("D"));
    auto [error, pvd] = c.command(nbd::CMD_READ, 16 * 2048, 2048);
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(pvd.substr(1, 5), "CD001");

    ASSERT_TRUE(common::writeProductString(common::kContainerFiles, second.string() + ";"));
    ASSERT_EQ(sendRescan(host::VER_PLATFORM_WIN32_WINDOWS, *status, 0, true), host::ERROR_SUCCESS);
    EXPECT_EQ(c.command(nbd::CMD_READ, 16 * 2048, 2048).first, nbd::ERR_EIO);
    EXPECT_EQ(common::queryService()->drives[0].container, second.string());

    Client fresh;  // a new connection gets the new disc
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE(fresh.go("D"));
    EXPECT_EQ(fresh.command(nbd::CMD_READ, 16 * 2048, 2048).first, 0u);

    // A rescan that finds the same unchanged file is no media change.
    ASSERT_EQ(sendRescan(host::VER_PLATFORM_WIN32_WINDOWS, *status, 0, true), host::ERROR_SUCCESS);
    EXPECT_EQ(fresh.command(nbd::CMD_READ, 16 * 2048, 2048).first, 0u);
}

// Sends `count` reads of `length` bytes and reads none of the replies.
void sendUnreadReads(Client& c, int count, std::uint32_t length) {
    std::string requests;
    for (int i = 0; i < count; ++i) requests += nbd::encodeRequest({0, nbd::CMD_READ, 100u + i, 0, length});
    c.send(requests);
}

TEST(NbdHostileClients, AClientThatNeverReadsHoldsUpOnlyItself) {
    installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 2);
    const auto twk = makeContainer("big", "A", 6u << 20);
    ASSERT_TRUE(common::writeProductString(common::kContainerFiles, twk.string() + ";" + twk.string() + ";"));
    ServiceProcess service;
    ASSERT_TRUE(service.start({"--threads", "2", "--frame-deadline-ms", "600000"})) << service.log();
    const auto size = common::queryService()->drives[1].sizeBytes;
    Client stuck;
    ASSERT_TRUE(stuck.ok() && stuck.go("D"));
    sendUnreadReads(stuck, 16, 4u << 20);  // far beyond the socket's buffer, with only two workers
    Client reader;
    ASSERT_TRUE(reader.ok() && reader.go("E"));
    for (std::uint64_t offset = 0; offset + (1u << 20) <= size; offset += 1u << 20) {
        auto [error, data] = reader.command(nbd::CMD_READ, offset, 1u << 20);
        ASSERT_EQ(error, 0u) << offset;
        ASSERT_EQ(data.size(), 1u << 20);
    }
    EXPECT_TRUE(service.running());
}

TEST(NbdHostileClients, FullServerRefusesInWordsAndKeepsItsClients) {
    installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 1);
    const auto twk = makeContainer("big", "A", 6u << 20);
    ASSERT_TRUE(common::writeProductString(common::kContainerFiles, twk.string() + ";"));
    ServiceProcess service;
    ASSERT_TRUE(service.start({"--max-nbd-connections", "2", "--frame-deadline-ms", "600000"})) << service.log();
    Client idle(120), busy(120);
    ASSERT_TRUE(idle.ok() && idle.go("D") && busy.ok() && busy.go("D"));
    ASSERT_EQ(idle.command(nbd::CMD_READ, 0, 2048).first, 0u);
    // One slot idle, one busy with replies it does not read (the head of the
    // first reply shows the server has taken the reads): a newcomer is told
    // why it is refused, and takes neither place.
    sendUnreadReads(busy, 16, 4u << 20);
    ASSERT_EQ(busy.recv(16).size(), 16u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // idle longer than once made room
    for (int i = 0; i < 3; ++i) testing::expectRefusedAsBusy();
    EXPECT_EQ(idle.command(nbd::CMD_READ, 2048, 2048).first, 0u);
}

TEST(NbdHostileClients, IdleAndHalfSentRequestsAreClosed) {
    installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 1);
    const auto twk = makeContainer("one", "A");
    ASSERT_TRUE(common::writeProductString(common::kContainerFiles, twk.string() + ";"));
    ServiceProcess service;
    ASSERT_TRUE(service.start({"--idle-timeout-ms", "300", "--frame-deadline-ms", "300"})) << service.log();
    Client idle(120), half(120), silent(120);
    ASSERT_TRUE(idle.ok() && idle.go("D") && half.ok() && half.go("D") && silent.ok());
    half.send(nbd::encodeRequest({0, nbd::CMD_READ, 1, 0, 2048}).substr(0, 10));
    EXPECT_TRUE(half.closedByServer());
    EXPECT_TRUE(idle.closedByServer());
    EXPECT_TRUE(silent.closedByServer());  // never sent an option
    Client fresh;
    ASSERT_TRUE(fresh.ok() && fresh.go("D"));
    EXPECT_EQ(fresh.command(nbd::CMD_READ, 0, 2048).first, 0u);
}

}  // namespace
}  // namespace driver
