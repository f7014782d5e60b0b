#include "driver/nbd_tls.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace driver {

namespace {

constexpr const char* kPskPriority = "NORMAL:+ECDHE-PSK:+DHE-PSK:+PSK";
constexpr std::size_t kRelayChunk = 256 * 1024;
constexpr int kPairBuffer = 1 << 20;

std::string tlsError(const std::string& what, int rc) { return what + ": " + gnutls_strerror(rc); }

void setTimeout(int fd, int option, std::chrono::milliseconds limit) {
    timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

bool sendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Queues `n` bytes on a corked session (which sends nothing yet); false when
// GnuTLS refuses some of them.
bool queueCorked(gnutls_session_t session, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t queued = gnutls_record_send(session, p, n);
        if (queued == GNUTLS_E_INTERRUPTED || queued == GNUTLS_E_AGAIN) continue;
        if (queued <= 0) return false;
        p += queued;
        n -= static_cast<std::size_t>(queued);
    }
    return true;
}

}  // namespace

std::shared_ptr<const TlsCredentials> TlsCredentials::loadPsk(const std::string& keyFile, std::string* error) {
    std::shared_ptr<TlsCredentials> c(new TlsCredentials);
    if (int rc = gnutls_psk_allocate_server_credentials(&c->m_psk); rc < 0) {
        *error = tlsError("cannot set up TLS", rc);
        return nullptr;
    }
    if (int rc = gnutls_psk_set_server_credentials_file(c->m_psk, keyFile.c_str()); rc < 0) {
        *error = tlsError("--tls-psk: cannot use the key file " + keyFile, rc);
        return nullptr;
    }
    gnutls_psk_set_server_known_dh_params(c->m_psk, GNUTLS_SEC_PARAM_MEDIUM);
    return c;
}

std::shared_ptr<const TlsCredentials> TlsCredentials::loadCertificates(const std::string& folder, std::string* error) {
    namespace fs = std::filesystem;
    std::shared_ptr<TlsCredentials> c(new TlsCredentials);
    if (int rc = gnutls_certificate_allocate_credentials(&c->m_certificates); rc < 0) {
        *error = tlsError("cannot set up TLS", rc);
        return nullptr;
    }
    const fs::path cert = fs::path(folder) / "server-cert.pem", key = fs::path(folder) / "server-key.pem",
                   ca = fs::path(folder) / "ca-cert.pem";
    if (int rc = gnutls_certificate_set_x509_key_file(c->m_certificates, cert.c_str(), key.c_str(), GNUTLS_X509_FMT_PEM);
        rc < 0) {
        *error = tlsError("--tls-certificates: cannot load " + cert.string() + " with " + key.string(), rc);
        return nullptr;
    }
    std::error_code ec;
    if (fs::exists(ca, ec)) {
        const int rc = gnutls_certificate_set_x509_trust_file(c->m_certificates, ca.c_str(), GNUTLS_X509_FMT_PEM);
        if (rc <= 0) {
            *error = rc < 0 ? tlsError("--tls-certificates: cannot load " + ca.string(), rc)
                            : "--tls-certificates: " + ca.string() + " holds no certificate";
            return nullptr;
        }
        c->m_verifyClients = true;
    }
    gnutls_certificate_set_known_dh_params(c->m_certificates, GNUTLS_SEC_PARAM_MEDIUM);
    return c;
}

TlsCredentials::~TlsCredentials() {
    if (m_psk) gnutls_psk_free_server_credentials(m_psk);
    if (m_certificates) gnutls_certificate_free_credentials(m_certificates);
}

std::unique_ptr<TlsTunnel> TlsTunnel::open(int netFd, const TlsCredentials& credentials,
                                           std::chrono::milliseconds deadline, std::string* error) {
    std::unique_ptr<TlsTunnel> t(new TlsTunnel);
    t->m_netFd = netFd;
    if (int rc = gnutls_init(&t->m_session, GNUTLS_SERVER | GNUTLS_NO_SIGNAL); rc < 0) {
        t->m_session = nullptr;
        *error = tlsError("cannot start TLS", rc);
        return nullptr;
    }
    gnutls_session_t s = t->m_session;
    int rc = credentials.m_psk ? gnutls_priority_set_direct(s, kPskPriority, nullptr) : gnutls_set_default_priority(s);
    if (rc >= 0)
        rc = credentials.m_psk ? gnutls_credentials_set(s, GNUTLS_CRD_PSK, credentials.m_psk)
                               : gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, credentials.m_certificates);
    if (rc < 0) {
        *error = tlsError("cannot start TLS", rc);
        return nullptr;
    }
    if (credentials.m_verifyClients) gnutls_certificate_server_set_request(s, GNUTLS_CERT_REQUIRE);
    gnutls_transport_set_int(s, netFd);
    // The whole handshake, like any request, has the frame deadline; a client
    // that stops reading our sends later is cut off after the same time.
    setTimeout(netFd, SO_RCVTIMEO, deadline);
    setTimeout(netFd, SO_SNDTIMEO, deadline);
    gnutls_handshake_set_timeout(s, static_cast<unsigned>(deadline.count()));
    do {
        rc = gnutls_handshake(s);
    } while (rc < 0 && rc == GNUTLS_E_INTERRUPTED);
    if (rc < 0) {
        *error = tlsError("TLS handshake failed", rc);
        return nullptr;
    }
    if (credentials.m_verifyClients) {
        unsigned status = 0;
        if (gnutls_certificate_verify_peers2(s, &status) < 0 || status != 0) {
            *error = "TLS handshake failed: the client's certificate is not signed by ca-cert.pem or not valid";
            return nullptr;
        }
        t->m_peer = "certificate";
    } else if (const char* user = gnutls_psk_server_get_username(s)) {
        t->m_peer = user;
    }
    setTimeout(netFd, SO_RCVTIMEO, std::chrono::milliseconds(0));  // idleness is the session's to judge
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, t->m_pair) != 0) {
        *error = std::string("cannot relay TLS: ") + std::strerror(errno);
        return nullptr;
    }
    for (int fd : t->m_pair) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kPairBuffer, sizeof kPairBuffer);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kPairBuffer, sizeof kPairBuffer);
    }
    t->m_in = std::thread([p = t.get()] { p->fromNetwork(); });
    t->m_out = std::thread([p = t.get()] { p->toNetwork(); });
    return t;
}

TlsTunnel::~TlsTunnel() {
    // The session's end closes both ways: what it wrote is still passed on,
    // and a relay blocked writing to it is woken.
    if (m_pair[0] >= 0) ::shutdown(m_pair[0], SHUT_RDWR);
    if (m_out.joinable()) m_out.join();
    if (m_in.joinable()) m_in.join();
    for (int fd : m_pair)
        if (fd >= 0) ::close(fd);
    if (m_session) gnutls_deinit(m_session);
}

void TlsTunnel::fromNetwork() {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = gnutls_record_recv(m_session, buffer.data(), buffer.size());
        if (n < 0 && !gnutls_error_is_fatal(static_cast<int>(n))) continue;  // a warning alert, an interruption
        if (n <= 0 || !sendAll(m_pair[1], buffer.data(), static_cast<std::size_t>(n))) break;
    }
    ::shutdown(m_pair[1], SHUT_WR);  // the session reads the end of its client
}

void TlsTunnel::toNetwork() {
    std::vector<char> buffer(kRelayChunk);
    bool clean = true;
    for (;;) {
        const ssize_t n = ::recv(m_pair[1], buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Corked, the records of one chunk leave in as few sends as possible.
        // A chunk that cannot be queued whole ends the connection: passing on
        // the rest would leave a hole in the client's stream of replies.
        gnutls_record_cork(m_session);
        if (!queueCorked(m_session, buffer.data(), static_cast<std::size_t>(n))) {
            clean = false;
            break;
        }
        int rc;
        do {
            rc = gnutls_record_uncork(m_session, 0);  // blocking socket: AGAIN means the send timed out
        } while (rc == GNUTLS_E_INTERRUPTED);
        if (rc < 0) {  // gone, or not reading for the whole stall limit (GNUTLS_E_AGAIN)
            clean = false;
            break;
        }
    }
    if (clean) gnutls_bye(m_session, GNUTLS_SHUT_WR);
    ::shutdown(m_netFd, SHUT_RDWR);   // wakes fromNetwork
    ::shutdown(m_pair[1], SHUT_RDWR);  // and tells the session, if it still runs
}

}  // namespace driver
