// The service's device sockets under clients that trickle, never read their
// answers, pile up or sit idle: the programs keep working meanwhile, and each
// limit ends the offending connection. Limits are set short on the command
// line so the tests check outcomes and their order, never durations.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/drive_service.h"
#include "driver/service_fixture.h"
#include "host/ipc/device_protocol.h"
#include "host/ipc/endpoint.h"
#include "host/root/root.h"
#include "host/ipc/wire.h"

namespace driver {
namespace {

namespace ts = testsupport;
namespace proto = host::device_protocol;

constexpr const char* kGame = "C:\\IMAGES\\GAME.TWK";

// A bare connection to a device socket, for sending what no program would.
class RawClient {
public:
    explicit RawClient(std::string_view device) {
        host::LONG error = 0;
        m_fd = host::connectEndpoint("dev", device, &error);
        timeval tv{120, 0};  // only a guard against a hang; outcomes come much sooner
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~RawClient() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    bool send(const std::string& bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The next answer frame; nullopt at the end of the connection.
    std::optional<proto::Answer> answer() {
        std::string payload;
        if (host::wire::recvFrame(m_fd, proto::kAnswerMagic, payload) != host::wire::RecvResult::Ok) return std::nullopt;
        return proto::decodeAnswer(payload);
    }
    // Reads until the server closes; the last answer seen (a closing notice, if one came).
    std::optional<proto::Answer> untilClosed() {
        std::optional<proto::Answer> last;
        while (auto a = answer()) last = a;
        return last;
    }
    static std::string request(host::DWORD code, std::uint32_t outSize) {
        std::string frame;
        const std::string payload = proto::encode(proto::Request{1, code, outSize, {}});
        host::wire::putU32(frame, proto::kRequestMagic);
        host::wire::putU32(frame, static_cast<std::uint32_t>(payload.size()));
        return frame + payload;
    }

private:
    int m_fd = -1;
};

class HostileClients : public testing::Test {
protected:
    void start(std::vector<std::string> limits) {
        auto init = ts::runProgram("solhost", {"init", "--drives", "1", "--system", "95"});
        ASSERT_EQ(init.exitCode, 0) << init.err;
        ASSERT_TRUE(m_service.start(std::move(limits))) << m_service.log();
    }
    void makeGame() {
        const auto tree = ts::scratch() / "tree";
        ts::writeFile(tree / "README.TXT", "hostile clients\n");
        const auto iso = ts::scratch() / "game.iso";
        ASSERT_EQ(ts::runCommand({"genisoimage", "-quiet", "-o", iso.string(), tree.string()}).exitCode, 0);
        const auto twk = ts::root() / "drive_c" / "IMAGES" / "GAME.TWK";
        std::filesystem::create_directories(twk.parent_path());
        ASSERT_EQ(ts::runProgram("twk", {"create", iso.string(), twk.string()}).exitCode, 0);
    }
    void insertAndEject() {
        auto inserted = ts::runProgram("solmount", {kGame, "/D:D"});
        EXPECT_EQ(inserted.exitCode, 0) << inserted.err;
        EXPECT_EQ(common::queryService()->drives[0].container, (ts::root() / "drive_c" / "IMAGES" / "GAME.TWK").string());
        auto ejected = ts::runProgram("solmount", {"/E", "/D:D"});
        EXPECT_EQ(ejected.exitCode, 0) << ejected.err;
        EXPECT_EQ(common::queryService()->drives[0].container, "");
    }
    ServiceProcess m_service;
};

TEST_F(HostileClients, TricklingAndUnreadAnswersHoldUpNobody) {
    start({});  // the default limits: the hostile clients stay connected throughout
    makeGame();
    RawClient trickle("solmount"), flood("solmount"), floodService(common::kServiceDeviceName);
    ASSERT_TRUE(trickle.ok() && flood.ok() && floodService.ok());
    ASSERT_TRUE(trickle.send(RawClient::request(common::IOCTL_SOLMOUNT_RESCAN, 0).substr(0, 5)));
    // Requests whose answers are never read: far more than a socket buffer holds.
    std::string many;
    for (int i = 0; i < 2000; ++i) many += RawClient::request(common::IOCTL_SOLDRIVE_STATUS, 64 * 1024);
    ASSERT_TRUE(floodService.send(many));
    for (int i = 0; i < 3; ++i) insertAndEject();
    EXPECT_TRUE(m_service.running());
}

TEST_F(HostileClients, FrameDeadlineEndsAHalfSentRequest) {
    start({"--frame-deadline-ms", "200"});
    RawClient trickle("solmount");
    ASSERT_TRUE(trickle.ok());
    const std::string frame = RawClient::request(common::IOCTL_SOLMOUNT_RESCAN, 0);
    ASSERT_TRUE(trickle.send(frame.substr(0, 3)));
    EXPECT_FALSE(trickle.untilClosed());  // closed without an answer
    // A whole request still works, before and after.
    RawClient polite("solmount");
    ASSERT_TRUE(polite.send(frame));
    auto answer = polite.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, proto::kFinal);
}

TEST_F(HostileClients, CapClosesTheOldestIdleThenRefusesInWords) {
    start({"--max-device-connections", "3", "--frame-deadline-ms", "600000"});
    const std::string whole = RawClient::request(common::IOCTL_SOLMOUNT_RESCAN, 0);
    const std::string half = whole.substr(0, 4);
    // Each answered request shows the server has taken the connection; the
    // one answered first has been idle longest.
    RawClient first("solmount"), second("solmount"), third("solmount");
    for (RawClient* c : {&first, &second, &third}) {
        ASSERT_TRUE(c->send(whole));
        ASSERT_TRUE(c->answer());
    }
    DeviceHandle program(common::kWin95Device);  // a fourth: the oldest idle one makes room
    ASSERT_TRUE(program.open());
    EXPECT_EQ(program.call(common::IOCTL_SOLMOUNT_RESCAN, {}, 0).status, host::ERROR_SUCCESS);
    auto notice = first.untilClosed();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, proto::kClosing);
    EXPECT_EQ(notice->status, host::ERROR_TIMEOUT);

    // Every slot busy with half a request: the program's handle, closed for
    // room, tries again and is refused with a reason it can show.
    ASSERT_TRUE(second.send(half) && third.send(half));
    RawClient busy("solmount");
    ASSERT_TRUE(busy.send(whole));
    ASSERT_TRUE(busy.answer());
    ASSERT_TRUE(busy.send(half));
    EXPECT_EQ(program.call(common::IOCTL_SOLMOUNT_RESCAN, {}, 0).status, host::ERROR_REQ_NOT_ACCEP);
    EXPECT_TRUE(m_service.running());
}

TEST_F(HostileClients, IdleConnectionsCloseAndHandlesComeBack) {
    start({"--idle-timeout-ms", "300"});
    DeviceHandle program(common::kWin95Device);
    ASSERT_TRUE(program.open());
    RawClient witness("solmount");  // connected after the handle, so closed after it
    ASSERT_TRUE(witness.ok());
    auto notice = witness.untilClosed();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->status, host::ERROR_TIMEOUT);
    EXPECT_EQ(program.call(common::IOCTL_SOLMOUNT_RESCAN, {}, 0).status, host::ERROR_SUCCESS);
}

TEST(ServicePermissions, SocketsAndRegistryAreTheOwnersWhateverTheUmask) {
    const mode_t old = ::umask(0);
    installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 1);
    ServiceProcess service;
    const bool started = service.start();
    ::umask(old);
    ASSERT_TRUE(started) << service.log();
    auto mode = [](const std::filesystem::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(host::socketsPath()), 0700u);
    EXPECT_EQ(mode(common::nbdSocketPath()), 0600u);
    EXPECT_EQ(mode(host::endpointPath("dev", "solmount")), 0600u);
    EXPECT_EQ(mode(host::registryPath()), 0600u);
}

}  // namespace
}  // namespace driver
