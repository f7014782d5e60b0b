// The NBD export under clients that try to take the service's places and
// memory: floods of connections that never finish their handshake, WRITE
// headers announcing payloads that never come, and many clients asking for
// large reads and never taking the replies. The hostile clients run in
// processes of their own; outcomes are checked, never durations.

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <linux/sockios.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "driver/nbd_flood.h"
#include "driver/nbd_protocol.h"
#include "driver/nbd_test_client.h"
#include "driver/service_fixture.h"

namespace driver {
namespace {

namespace ts = testsupport;
using testing::Client;
using testing::ChildClient;
using testing::Target;

std::filesystem::path makeContainer(const std::string& name, std::size_t bytes) {
    const auto tree = ts::scratch() / ("tree-" + name);
    ts::writeFile(tree / "FILL.BIN", std::string(bytes, 'A'));
    const auto iso = ts::scratch() / (name + ".iso");
    EXPECT_EQ(ts::runCommand({"genisoimage", "-quiet", "-o", iso.string(), tree.string()}).exitCode, 0);
    const auto twk = ts::scratch() / (name + ".twk");
    EXPECT_EQ(ts::runProgram("twk", {"create", "--compress", iso.string(), twk.string()}).exitCode, 0);
    return twk;
}

// A figure of the service's /proc status in bytes ("VmRSS", "VmHWM").
std::size_t memoryFigure(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    std::size_t kib = 0;
    while (in >> key) {
        if (key == name + ":" && (in >> kib)) return kib * 1024;
        in.ignore(1 << 20, '\n');
    }
    ADD_FAILURE() << "no " << name << " for process " << pid;
    return 0;
}

// Waits until the peer has taken every byte sent on Unix socket `fd`.
bool sentBytesTaken(int fd) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < giveUp) {
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) != 0) return false;
        if (queued == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOLVANE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SOLVANE_ADDRESS_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SOLVANE_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define SOLVANE_THREAD_SANITIZER 1
#endif

// ThreadSanitizer keeps shadow memory several times the size of every byte
// the service touches, so its resident figures say nothing of the service's
// own use there; the other builds check them.
constexpr bool kResidentFiguresAreTheServicesOwn =
#ifdef SOLVANE_THREAD_SANITIZER
    false;
#else
    true;
#endif

// AddressSanitizer holds freed blocks back (a quarantine of 256 MiB) before
// giving them out or back; the service started next frees at once, so its
// figures are its own use, not the sanitizer's reserve.
void keepFreedMemoryOutOfQuarantine() {
#ifdef SOLVANE_ADDRESS_SANITIZER
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string all = options ? options : "";
    if (all.find("quarantine_size_mb") == std::string::npos)
        all += std::string(all.empty() ? "" : ":") + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    ::setenv("ASAN_OPTIONS", all.c_str(), 1);
#endif
}

class NbdResources : public ::testing::Test {
protected:
    void start(std::size_t discBytes, std::vector<std::string> args) {
        keepFreedMemoryOutOfQuarantine();
        installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 1);
        const auto twk = makeContainer("disc", discBytes);
        ASSERT_TRUE(common::writeProductString(common::kContainerFiles, twk.string() + ";"));
        ASSERT_TRUE(m_service.start(std::move(args))) << m_service.log();
        m_size = common::queryService()->drives[0].sizeBytes;
        ASSERT_GT(m_size, discBytes);
    }
    ServiceProcess m_service;
    std::uint64_t m_size = 0;
};

TEST_F(NbdResources, ConnectionsThatNeverSignInDisplaceNoEstablishedClient) {
    start(64 * 1024, {"--max-nbd-connections", "3", "--frame-deadline-ms", "600000"});
    Client first(120), second(120);
    ASSERT_TRUE(first.ok() && first.go("D") && second.ok() && second.go("D"));
    ASSERT_EQ(first.command(nbd::CMD_READ, 0, 2048).first, 0u);
    // Idle longer than anything a newcomer could once claim a place for.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    {
        ChildClient flood([] { return testing::openSilentConnections(Target::unixSocket(), 200); });
        ASSERT_TRUE(flood.succeeded());
        // The flood makes room among itself: a client that signs in gets the third place...
        Client third(120);
        ASSERT_TRUE(third.ok() && third.go("D"));
        EXPECT_EQ(third.command(nbd::CMD_READ, 0, 2048).first, 0u);
        // ...and with every place established, a newcomer is told why it cannot come in.
        testing::expectRefusedAsBusy();
    }
    EXPECT_FALSE(first.endedNow());
    EXPECT_FALSE(second.endedNow());
    EXPECT_EQ(first.command(nbd::CMD_READ, 2048, 2048).first, 0u);
    EXPECT_EQ(second.command(nbd::CMD_READ, 4096, 2048).first, 0u);
}

TEST_F(NbdResources, AHandshakeHasTheFrameDeadlineInAll) {
    start(64 * 1024, {"--frame-deadline-ms", "1500"});
    // Each option arrives well within the frame deadline, but the handshake
    // as a whole is let run only that long.
    Client slow(120);
    ASSERT_TRUE(slow.ok());
    std::string option;
    nbd::putBe64(option, nbd::kOptionMagic);
    nbd::putBe32(option, 99);
    nbd::putBe32(option, 0);
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        closed = ::send(slow.fd(), option.data(), option.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(option.size()) ||
                 slow.reply().first == 0;
    }
    EXPECT_TRUE(closed);
}

TEST_F(NbdResources, WriteHeadersAloneTakeNoMemory) {
    start(64 * 1024, {"--frame-deadline-ms", "600000"});
    // A refused write's payload is read past: the connection goes on.
    Client writer(120);
    ASSERT_TRUE(writer.ok() && writer.go("D"));
    EXPECT_EQ(writer.command(nbd::CMD_WRITE, 0, (1u << 20) + 7, std::string((1u << 20) + 7, 'w')).first, nbd::ERR_EPERM);
    EXPECT_EQ(writer.command(nbd::CMD_READ, 0, 2048).first, 0u);

    const std::size_t before = memoryFigure(m_service.pid(), "VmRSS");
    // Largest announced payloads, of which only the first byte ever comes.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 16; ++i) {
        auto c = std::make_unique<Client>(120);
        ASSERT_TRUE(c->ok() && c->go("D"));
        c->send(nbd::encodeRequest({0, nbd::CMD_WRITE, 1, 0, nbd::kMaxPayload}));
        ASSERT_TRUE(sentBytesTaken(c->fd()));
        c->send("x");
        ASSERT_TRUE(sentBytesTaken(c->fd()));  // the server is reading the payload now
        clients.push_back(std::move(c));
    }
    const std::size_t after = memoryFigure(m_service.pid(), "VmRSS");
    EXPECT_LT(after, before + (64u << 20)) << "16 headers of " << nbd::kMaxPayload << " bytes: " << before << " -> "
                                          << after << " bytes resident";
    EXPECT_TRUE(m_service.running());
}

TEST_F(NbdResources, ClientsThatNeverTakeTheirRepliesHoldBoundedMemoryAndStallNoReader) {
    // A short frame deadline ends each stalled client in turn, so every one
    // of them gets its first large read decoded within the test.
    start(40u << 20, {"--threads", "2", "--frame-deadline-ms", "3000"});
    const std::size_t before = memoryFigure(m_service.pid(), "VmRSS");
    std::vector<std::unique_ptr<ChildClient>> greedy;
    for (int i = 0; i < 8; ++i)
        greedy.push_back(std::make_unique<ChildClient>(
            [] { return testing::readAndNeverTakeReplies(Target::unixSocket(), "D", 16, nbd::kMaxPayload); }));
    Client reader(120);
    ASSERT_TRUE(reader.ok() && reader.go("D"));
    for (std::uint64_t offset = 0; offset + (1u << 20) <= m_size; offset += 1u << 20) {
        auto [error, data] = reader.command(nbd::CMD_READ, offset, 1u << 20);
        ASSERT_EQ(error, 0u) << offset;
        ASSERT_EQ(data.size(), 1u << 20);
    }
    for (auto& g : greedy) EXPECT_TRUE(g->succeeded());
    const std::size_t peak = memoryFigure(m_service.pid(), "VmHWM");
    if (kResidentFiguresAreTheServicesOwn) {
        EXPECT_LT(peak, before + (160u << 20)) << "8 clients with 32 MiB reads unread: " << before << " -> peak " << peak;
    }
    EXPECT_TRUE(m_service.running());
}

}  // namespace
}  // namespace driver
