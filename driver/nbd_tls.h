#pragma once
// TLS for NBD over TCP (GnuTLS). The credentials are loaded once as the
// service starts: a pre-shared key file (lines "username:hexkey", read again
// at each handshake so keys can change while it runs) or a certificate
// folder (server-cert.pem, server-key.pem; with ca-cert.pem every client
// must present a certificate that it signed).
//
// After NBD_OPT_STARTTLS a connection's session carries on unchanged over a
// local socket pair: a tunnel relays between it and the TLS connection, one
// thread each way, so the session's deadlines, caps and non-blocking output
// work the same over TLS as over plain sockets.

#include <gnutls/gnutls.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace driver {

class TlsCredentials {
public:
    // nullptr with `error` naming the file that could not be loaded.
    static std::shared_ptr<const TlsCredentials> loadPsk(const std::string& keyFile, std::string* error);
    static std::shared_ptr<const TlsCredentials> loadCertificates(const std::string& folder, std::string* error);
    ~TlsCredentials();
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;

private:
    TlsCredentials() = default;
    friend class TlsTunnel;
    gnutls_psk_server_credentials_t m_psk = nullptr;
    gnutls_certificate_credentials_t m_certificates = nullptr;
    bool m_verifyClients = false;
};

class TlsTunnel {
public:
    // Runs the server side of the TLS handshake on `netFd` (which the caller
    // keeps owning) within `deadline`; then relays. nullptr with `error`
    // saying why the handshake failed.
    static std::unique_ptr<TlsTunnel> open(int netFd, const TlsCredentials& credentials,
                                           std::chrono::milliseconds deadline, std::string* error);
    // Passes on what the session still wrote, ends TLS and joins the relays.
    ~TlsTunnel();
    TlsTunnel(const TlsTunnel&) = delete;
    TlsTunnel& operator=(const TlsTunnel&) = delete;

    // The session's end of the socket pair: plain bytes.
    int fd() const { return m_pair[0]; }
    // The PSK username or certificate holder the client authenticated as.
    const std::string& peer() const { return m_peer; }

private:
    TlsTunnel() = default;
    void fromNetwork();
    void toNetwork();

    gnutls_session_t m_session = nullptr;
    int m_netFd = -1;
    int m_pair[2] = {-1, -1};
    std::string m_peer;
    std::thread m_in, m_out;
};

}  // namespace driver
