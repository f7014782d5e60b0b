// The drives served over TCP as another machine would meet them: real NBD
// clients (nbdinfo, nbdcopy, qemu-img) with TLS by pre-shared key, plain
// clients where TLS is only offered, and the refusals: no key, a wrong key,
// plain text where TLS is required, an address outside the allow-list, and
// settings the service must not start with. Loopback only; the service picks
// a free port and the test reads it from the file it notes it in.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libnbd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <random>

#include "common/serve_settings.h"
#include "driver/nbd_flood.h"
#include "driver/nbd_protocol.h"
#include "driver/nbd_test_client.h"
#include "driver/service_fixture.h"

namespace driver {
namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

std::string randomHex(std::size_t bytes) {
    std::random_device device;
    std::string out;
    char buf[3];
    for (std::size_t i = 0; i < bytes; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(device() & 0xff));
        out += buf;
    }
    return out;
}

// A key file "alice:hexkey" in a folder of its own, mode 600, named keys.psk
// so that the folder also serves qemu's tls-creds-psk.
fs::path writeKeyFile(const std::string& name, const std::string& user) {
    const fs::path folder = ts::scratch() / name;
    const fs::path file = folder / "keys.psk";
    ts::writeFile(file, user + ":" + randomHex(32) + "\n");
    ::chmod(file.c_str(), 0600);
    return file;
}

class NbdOverTcp : public ::testing::Test {
protected:
    // An ISO with a file that is not all zeroes, in the one drive.
    void SetUp() override {
        const auto tree = ts::scratch() / "tree";
        std::string data(600 * 1024, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
        ts::writeFile(tree / "DATA.BIN", data);
        ts::writeFile(tree / "README.TXT", "served over TCP\n");
        const auto iso = ts::scratch() / "disc.iso";
        auto r = ts::runCommand({"genisoimage", "-quiet", "-R", "-J", "-V", "TCPTEST", "-o", iso.string(), tree.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto container = ts::root() / "drive_c" / "Images" / "Disc.twk";
        fs::create_directories(container.parent_path());
        r = ts::runProgram("twk", {"create", iso.string(), container.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        m_keys = writeKeyFile("alice", "alice");
        installDrives(host::VER_PLATFORM_WIN32_NT, 1);
    }

    // Starts the service with `args`, inserts the disc and reads its bytes
    // over the Unix socket, the reference for every TCP client.
    void start(const std::vector<std::string>& args) {
        ASSERT_TRUE(m_service.start(args)) << m_service.log();
        const auto status = common::queryService();
        ASSERT_TRUE(status && status->drives.size() == 1);
        m_letter = std::string(1, status->drives[0].letter);
        ASSERT_TRUE(common::writeProductString(common::kContainerFiles, "C:\\IMAGES\\DISC.TWK;"));
        ASSERT_EQ(sendRescan(host::VER_PLATFORM_WIN32_NT, *status, 0, true), host::ERROR_SUCCESS);
        const auto copy = ts::scratch() / "unix.iso";
        auto r = ts::runCommand({"nbdcopy", common::nbdUri(m_letter[0]), copy.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        m_expected = ts::readFile(copy);
        ASSERT_GT(m_expected.size(), 600u * 1024);
        std::string bound = ts::readFile(common::boundAddressFile());
        ASSERT_FALSE(bound.empty()) << "no " << common::boundAddressFile();
        bound.pop_back();
        m_port = bound.substr(bound.rfind(':') + 1);
        ASSERT_NE(m_port, "0");
    }
    std::string tlsUri(const fs::path& keys, const std::string& user = "alice") const {
        return "nbds://" + user + "@127.0.0.1:" + m_port + "/" + m_letter + "?tls-psk-file=" + keys.string();
    }
    std::string plainUri() const { return "nbd://127.0.0.1:" + m_port + "/" + m_letter; }

    ServiceProcess m_service;
    fs::path m_keys;
    std::string m_expected, m_port, m_letter;
};

TEST_F(NbdOverTcp, TlsClientsWithTheKeyReadTheSameBytesAsOverTheUnixSocket) {
    start({"--listen", "127.0.0.1:0", "--tls", "require", "--tls-psk", m_keys.string(), "--allow", "127.0.0.0/8"});

    auto size = ts::runCommand({"nbdinfo", "--size", tlsUri(m_keys)});
    ASSERT_EQ(size.exitCode, 0) << size.err << m_service.log();
    EXPECT_EQ(size.out, std::to_string(m_expected.size()) + "\n");

    const auto viaNbdcopy = ts::scratch() / "nbdcopy.iso";
    auto copied = ts::runCommand({"nbdcopy", tlsUri(m_keys), viaNbdcopy.string()});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    EXPECT_TRUE(ts::readFile(viaNbdcopy) == m_expected) << "nbdcopy over TLS differs from the Unix socket";

    const auto viaQemu = ts::scratch() / "qemu.iso";
    auto converted = ts::runCommand(
        {"qemu-img", "convert", "-O", "raw", "--object",
         "tls-creds-psk,id=tls0,dir=" + m_keys.parent_path().string() + ",endpoint=client,username=alice",
         "--image-opts", "driver=nbd,host=127.0.0.1,port=" + m_port + ",export=" + m_letter + ",tls-creds=tls0", viaQemu.string()});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_TRUE(ts::readFile(viaQemu) == m_expected) << "qemu-img over TLS differs from the Unix socket";
    EXPECT_EQ(m_service.log().find(ts::readFile(m_keys).substr(6, 64)), std::string::npos) << "the key was logged";
}

TEST_F(NbdOverTcp, WhereTlsIsRequiredOnlyClientsWithTheKeyGetIn) {
    start({"--listen", "127.0.0.1:0", "--tls", "require", "--tls-psk", m_keys.string()});

    // Plain text: every option but STARTTLS and ABORT is told TLS is required.
    {
        // A raw client for what the tools do not show: the replies to options before STARTTLS.
        testing::Client raw(testing::Client::Tcp{static_cast<std::uint16_t>(std::stoi(m_port))});
        ASSERT_TRUE(raw.ok());
        EXPECT_EQ(raw.optionReply(nbd::OPT_LIST), nbd::REP_ERR_TLS_REQD);
        EXPECT_EQ(raw.optionReply(nbd::OPT_INFO, testing::Client::goData(m_letter)), nbd::REP_ERR_TLS_REQD);
        EXPECT_EQ(raw.optionReply(nbd::OPT_GO, testing::Client::goData(m_letter)), nbd::REP_ERR_TLS_REQD);
        EXPECT_EQ(raw.optionReply(nbd::OPT_STARTTLS, "x"), nbd::REP_ERR_INVALID);  // STARTTLS carries no data
        EXPECT_EQ(raw.optionReply(nbd::OPT_ABORT), nbd::REP_ACK);
    }
    auto plain = ts::runCommand({"nbdinfo", "--size", plainUri()});
    EXPECT_NE(plain.exitCode, 0) << plain.out;
    auto plainQemu = ts::runCommand({"qemu-img", "info", plainUri()});
    EXPECT_NE(plainQemu.exitCode, 0) << plainQemu.out;

    // A key the server does not know, and alice's name with another key.
    const auto bob = writeKeyFile("bob", "bob");
    const auto forged = writeKeyFile("forged", "alice");
    for (const auto& [keys, user] : {std::pair{bob, "bob"}, std::pair{forged, "alice"}}) {
        auto r = ts::runCommand({"nbdinfo", "--size", tlsUri(keys, user)});
        EXPECT_NE(r.exitCode, 0) << user << " got in with " << keys << ": " << r.out;
    }
    EXPECT_NE(m_service.log().find("TLS handshake failed"), std::string::npos) << m_service.log();

    // The service carries on for the client with the key.
    auto size = ts::runCommand({"nbdinfo", "--size", tlsUri(m_keys)});
    EXPECT_EQ(size.exitCode, 0) << size.err;
}

// certtool: a private key and a certificate from `info`, signed by the CA in
// `ca` (self-signed when `ca` is empty).
void makeCertificate(const fs::path& key, const fs::path& cert, const std::string& info, const fs::path& ca = {}) {
    auto r = ts::runCommand({"certtool", "--generate-privkey", "--key-type=ecdsa", "--outfile", key.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto templ = ts::scratch() / "template.info";
    ts::writeFile(templ, info + "expiration_days = 30\n");
    std::vector<std::string> args{"certtool", "--load-privkey", key.string(), "--template", templ.string(),
                                  "--outfile", cert.string()};
    if (ca.empty()) {
        args.push_back("--generate-self-signed");
    } else {
        args.insert(args.end(), {"--generate-certificate", "--load-ca-certificate", (ca / "ca-cert.pem").string(),
                                 "--load-ca-privkey", (ca / "ca-key.pem").string()});
    }
    r = ts::runCommand(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(NbdOverTcp, WithACertificateFolderOnlyClientsSignedByItsAuthorityGetIn) {
    const auto ca = ts::scratch() / "ca", otherCa = ts::scratch() / "other-ca", server = ts::scratch() / "server";
    const std::string caInfo = "cn = Test authority\nca\ncert_signing_key\n";
    const std::string clientInfo = "cn = client\ntls_www_client\nsigning_key\n";
    for (const auto& folder : {ca, otherCa}) {
        fs::create_directories(folder);
        makeCertificate(folder / "ca-key.pem", folder / "ca-cert.pem", caInfo);
    }
    fs::create_directories(server);
    makeCertificate(server / "server-key.pem", server / "server-cert.pem",
                    "cn = 127.0.0.1\nip_address = 127.0.0.1\ntls_www_server\nsigning_key\n", ca);
    fs::copy_file(ca / "ca-cert.pem", server / "ca-cert.pem");
    // Client folders as libnbd reads them: the authority to trust and, but
    // for one, a certificate of their own.
    struct Client {
        std::string name;
        fs::path signer;  // empty: no certificate of its own
        bool admitted;
    } clients[] = {{"signed", ca, true}, {"foreign", otherCa, false}, {"anonymous", {}, false}};
    for (const auto& c : clients) {
        const auto folder = ts::scratch() / c.name;
        fs::create_directories(folder);
        fs::copy_file(ca / "ca-cert.pem", folder / "ca-cert.pem");
        if (!c.signer.empty()) makeCertificate(folder / "client-key.pem", folder / "client-cert.pem", clientInfo, c.signer);
    }
    start({"--listen", "127.0.0.1:0", "--tls", "require", "--tls-certificates", server.string()});
    for (const auto& c : clients) {
        const auto copy = ts::scratch() / (c.name + ".iso");
        auto r = ts::runCommand({"nbdcopy", "nbds://127.0.0.1:" + m_port + "/" + m_letter + "?tls-certificates=" +
                                                (ts::scratch() / c.name).string(),
                                 copy.string()});
        if (c.admitted) {
            ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err << m_service.log();
            EXPECT_TRUE(ts::readFile(copy) == m_expected);
        } else {
            EXPECT_NE(r.exitCode, 0) << c.name << " got in";
        }
    }
}

// A client that asks for TLS and then never shakes hands holds its slot for
// the frame deadline only, and the service serves others meanwhile.
TEST_F(NbdOverTcp, AClientStuckInTheTlsHandshakeIsClosedAfterTheFrameDeadline) {
    start({"--listen", "127.0.0.1:0", "--tls", "require", "--tls-psk", m_keys.string(), "--frame-deadline-ms", "300"});
    testing::Client stuck(testing::Client::Tcp{static_cast<std::uint16_t>(std::stoi(m_port))});
    ASSERT_TRUE(stuck.ok());
    EXPECT_EQ(stuck.optionReply(nbd::OPT_STARTTLS), nbd::REP_ACK);
    auto size = ts::runCommand({"nbdinfo", "--size", tlsUri(m_keys)});
    EXPECT_EQ(size.exitCode, 0) << size.err;
    EXPECT_TRUE(stuck.closedByServer());
    EXPECT_NE(m_service.log().find("TLS handshake failed"), std::string::npos) << m_service.log();
}

// A client signed in with the key keeps its place while connections without
// one flood the listener; they only ever make room among themselves.
TEST_F(NbdOverTcp, ASignedInClientIsNeverCutOffByAFloodWithoutTheKey) {
    start({"--listen", "127.0.0.1:0", "--tls", "require", "--tls-psk", m_keys.string(), "--max-nbd-connections", "3",
           "--frame-deadline-ms", "600000"});
    std::unique_ptr<nbd_handle, decltype(&nbd_close)> signedIn(nbd_create(), &nbd_close);
    ASSERT_TRUE(signedIn);
    ASSERT_EQ(nbd_set_uri_allow_local_file(signedIn.get(), true), 0) << nbd_get_error();  // the key file
    ASSERT_EQ(nbd_connect_uri(signedIn.get(), tlsUri(m_keys).c_str()), 0) << nbd_get_error();
    std::string block(2048, '\0');
    ASSERT_EQ(nbd_pread(signedIn.get(), block.data(), block.size(), 0, 0), 0) << nbd_get_error();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // idle longer than once made room
    {
        const auto target = testing::Target::tcp(static_cast<std::uint16_t>(std::stoi(m_port)));
        testing::ChildClient flood([&] { return testing::openSilentConnections(target, 200); });
        ASSERT_TRUE(flood.succeeded());
        // Another client with the key still gets in past the flood.
        auto size = ts::runCommand({"nbdinfo", "--size", tlsUri(m_keys)});
        EXPECT_EQ(size.exitCode, 0) << size.err;
    }
    ASSERT_EQ(nbd_pread(signedIn.get(), block.data(), block.size(), 600 * 1024, 0), 0) << nbd_get_error();
    EXPECT_TRUE(block == m_expected.substr(600 * 1024, 2048));
}

TEST_F(NbdOverTcp, WhereTlsIsOfferedPlainAndTlsClientsBothRead) {
    start({"--listen", "127.0.0.1:0", "--tls", "on", "--tls-psk", m_keys.string()});
    auto info = ts::runCommand({"qemu-img", "info", "--output=json", plainUri()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("\"virtual-size\": " + std::to_string(m_expected.size())), std::string::npos) << info.out;
    const auto plainCopy = ts::scratch() / "plain.iso", tlsCopy = ts::scratch() / "tls.iso";
    ASSERT_EQ(ts::runCommand({"nbdcopy", plainUri(), plainCopy.string()}).exitCode, 0);
    ASSERT_EQ(ts::runCommand({"nbdcopy", tlsUri(m_keys), tlsCopy.string()}).exitCode, 0);
    EXPECT_TRUE(ts::readFile(plainCopy) == m_expected);
    EXPECT_TRUE(ts::readFile(tlsCopy) == m_expected);
}

TEST_F(NbdOverTcp, AClientOutsideTheAllowListIsClosedAtOnce) {
    start({"--listen", "127.0.0.1:0", "--tls", "require", "--tls-psk", m_keys.string(), "--allow", "10.0.0.0/8",
           "--allow", "fd00::/8"});
    auto r = ts::runCommand({"nbdinfo", "--size", tlsUri(m_keys)});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(m_service.log().find("127.0.0.1 is not on the allow-list"), std::string::npos) << m_service.log();
}

TEST_F(NbdOverTcp, IPv6LoopbackIsServed) {
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    const bool v6 = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) ::close(probe);
    if (!v6) GTEST_SKIP() << "this machine has no IPv6 loopback";
    start({"--listen", "[::1]:0", "--tls", "require", "--tls-psk", m_keys.string(), "--allow", "::1"});
    // libnbd sends "[::1]" as the TLS server name, which GnuTLS servers refuse; qemu sends none.
    const auto copy = ts::scratch() / "v6.iso";
    auto r = ts::runCommand(
        {"qemu-img", "convert", "-O", "raw", "--object",
         "tls-creds-psk,id=tls0,dir=" + m_keys.parent_path().string() + ",endpoint=client,username=alice",
         "--image-opts", "driver=nbd,host=::1,port=" + m_port + ",export=" + m_letter + ",tls-creds=tls0",
         copy.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err << m_service.log();
    EXPECT_TRUE(ts::readFile(copy) == m_expected);
}

TEST_F(NbdOverTcp, SettingsStoredBySolhostServeAreKeptAcrossRestartsAndOverridden) {
    auto set = ts::runProgram("solhost", {"serve", "--listen", "127.0.0.1:0", "--tls", "require", "--tls-psk",
                                          m_keys.string(), "--allow", "127.0.0.1"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    auto shown = ts::runProgram("solhost", {"serve"});
    EXPECT_NE(shown.out.find("listen: 127.0.0.1:0"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("tls: require"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("allow: 127.0.0.1"), std::string::npos) << shown.out;

    start({});
    auto r = ts::runCommand({"nbdinfo", "--size", tlsUri(m_keys)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(m_expected.size()) + "\n");
    shown = ts::runProgram("solhost", {"serve"});
    EXPECT_NE(shown.out.find("serving now on 127.0.0.1:" + m_port), std::string::npos) << shown.out;

    // A restart (SIGHUP, as a reboot) reads them again: served on a fresh port.
    ::kill(m_service.pid(), SIGHUP);
    bool restarted = false;
    for (int i = 0; i < 1500 && !restarted && m_service.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string log = m_service.log();
        restarted = log.find("restarting") != std::string::npos &&
                    log.find("NBD over TCP on", log.find("restarting")) != std::string::npos;
    }
    ASSERT_TRUE(restarted) << m_service.log();
    std::string bound = ts::readFile(common::boundAddressFile());
    ASSERT_FALSE(bound.empty());
    m_port = bound.substr(bound.rfind(':') + 1, bound.size() - bound.rfind(':') - 2);
    r = ts::runCommand({"nbdinfo", "--size", tlsUri(m_keys)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    m_service.stop();

    // The command line wins over what is stored.
    ASSERT_TRUE(m_service.start({"--listen", "off"})) << m_service.log();
    EXPECT_FALSE(fs::exists(common::boundAddressFile()));
    m_service.stop();

    ASSERT_EQ(ts::runProgram("solhost", {"serve", "--off"}).exitCode, 0);
    EXPECT_EQ(common::loadServeSettings(), common::ServeSettings{});
    ASSERT_TRUE(m_service.start({})) << m_service.log();
    EXPECT_FALSE(fs::exists(common::boundAddressFile()));
}

// A port free at the moment, for a service that must come back on the same one.
std::string freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    return std::to_string(ntohs(address.sin_port));
}

// solhost reboot restarts the service with the options on its command line:
// a TLS client connects again as soon as the reboot has returned.
TEST_F(NbdOverTcp, RebootKeepsTheServicesCommandLineOptions) {
    const std::string port = freeLoopbackPort();
    start({"--listen", "127.0.0.1:" + port, "--tls", "on", "--tls-psk", m_keys.string()});
    ASSERT_EQ(m_port, port);
    auto r = ts::runCommand({"nbdinfo", "--size", tlsUri(m_keys)});
    ASSERT_EQ(r.exitCode, 0) << r.err << m_service.log();
    const auto before = common::queryService();
    ASSERT_TRUE(before);

    for (int round = 0; round < 2; ++round) {
        auto reboot = ts::runProgram("solhost", {"reboot"});
        ASSERT_EQ(reboot.exitCode, 0) << reboot.err << m_service.log();
        EXPECT_NE(reboot.out.find("restarted the drive service"), std::string::npos) << reboot.out;
        const auto after = common::queryService();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->pid, before->pid);
        EXPECT_EQ(after->boot, before->boot + 1 + static_cast<std::uint32_t>(round));
        EXPECT_EQ(ts::readFile(common::boundAddressFile()), "127.0.0.1:" + port + "\n");
        // The drive came back from the registry with its disc; TLS clients read it whole.
        const auto copy = ts::scratch() / ("after-reboot-" + std::to_string(round) + ".iso");
        r = ts::runCommand({"nbdcopy", tlsUri(m_keys), copy.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err << m_service.log();
        EXPECT_TRUE(ts::readFile(copy) == m_expected) << "read over TLS after the reboot differs";
    }
    EXPECT_TRUE(m_service.running());
}

// Settings the service refuses to start with, said on the terminal.
TEST_F(NbdOverTcp, UnsafeOrBrokenSettingsStopTheServiceBeforeItStarts) {
    const auto open = ts::scratch() / "open.psk";
    ts::writeFile(open, "alice:" + randomHex(32) + "\n");
    ::chmod(open.c_str(), 0644);
    const auto empty = ts::scratch() / "empty" / "keys.psk";
    ts::writeFile(empty, "no key here\n");
    ::chmod(empty.c_str(), 0600);
    const std::string keys = m_keys.string();
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--listen", "0.0.0.0:0", "--tls", "on", "--tls-psk", keys}, "reaches beyond this machine"},
        {{"--listen", "[::]:0"}, "reaches beyond this machine"},
        {{"--listen", "127.0.0.1:0", "--tls", "require"}, "needs --tls-psk=FILE or --tls-certificates=DIR"},
        {{"--listen", "127.0.0.1:0", "--tls", "require", "--tls-psk", open.string()}, "chmod 600"},
        {{"--listen", "127.0.0.1:0", "--tls", "require", "--tls-psk", empty.string()}, "has no line"},
        {{"--listen", "127.0.0.1", "--tls", "require", "--tls-psk", keys}, "has no port"},
        {{"--listen", "::1:10809"}, "in brackets"},
        {{"--listen", "127.0.0.1:0", "--allow", "10.0.0.0/33"}, "prefix length"},
        {{"--listen", "127.0.0.1:0", "--allow", "nowhere"}, "not an IPv4 or IPv6 address"},
        {{"--listen", "127.0.0.1:0", "--tls", "require", "--tls-certificates", ts::scratch().string()},
         "no readable server-cert.pem"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--foreground"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = ts::runProgram("soldrive", args);
        EXPECT_NE(r.exitCode, 0) << c.args[1];
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args[1] << ": " << r.err;
    }
    EXPECT_FALSE(common::queryService());
}

}  // namespace
}  // namespace driver
