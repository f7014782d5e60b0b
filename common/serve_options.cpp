/*
 * Registers the five TCP serving options on a CLI11 app and turns the ones actually given into
 * ServeOverrides. Each CLI::Option pointer is kept so that count() tells a given option from one
 * left alone, even when the given value equals the default; addTo must run, and the app parse,
 * before overrides() or anyGiven() use those pointers.
 */
#include "common/serve_options.h"

#include <filesystem>

namespace common {

void ServeOptions::addTo(CLI::App& app) {
    m_listenOpt = app.add_option("--listen", m_listen,
                                 "serve the drives over NBD on TCP at ADDR:PORT or [IPV6]:PORT (port 0: any free "
                                 "port, noted in <root>/run/nbd-tcp.address); off: not over TCP")
                      ->type_name("ADDR:PORT");
    // IsMember limits the value to the three names parseTlsMode knows, so the tls override always
    // holds a mode.
    m_tlsOpt = app.add_option("--tls", m_tls,
                              "TLS on the TCP port: off, on (clients choose) or require (needed beyond loopback)")
                   ->check(CLI::IsMember({"off", "on", "require"}))
                   ->type_name("MODE");
    m_pskOpt = app.add_option("--tls-psk", m_tlsPsk,
                              "TLS with pre-shared keys: a FILE of lines username:hexkey, readable by its owner only "
                              "(psktool makes one)")
                   ->type_name("FILE");
    m_certOpt = app.add_option("--tls-certificates", m_tlsCertificates,
                               "TLS with certificates from DIR: server-cert.pem, server-key.pem, and ca-cert.pem to "
                               "require client certificates it signed")
                    ->type_name("DIR");
    m_allowOpt = app.add_option("--allow", m_allow,
                                "let only clients from ADDR[/BITS] connect over TCP (IPv4 or IPv6; repeatable); "
                                "others are closed at once")
                     ->type_name("ADDR[/BITS]");
}

ServeOverrides ServeOptions::overrides() const {
    ServeOverrides o;
    // "off" is kept as given; ServeOverrides::apply turns it into an empty listen.
    if (m_listenOpt->count()) o.listen = m_listen;
    if (m_tlsOpt->count()) o.tls = parseTlsMode(m_tls);
    // Made absolute against the current working directory, so the path names the same file
    // wherever it is later used.
    if (m_pskOpt->count()) o.tlsPsk = std::filesystem::absolute(m_tlsPsk).string();
    if (m_certOpt->count()) o.tlsCertificates = std::filesystem::absolute(m_tlsCertificates).string();
    // A repeated --allow replaces the whole stored list rather than adding to it.
    if (m_allowOpt->count()) o.allow = m_allow;
    return o;
}

bool ServeOptions::anyGiven() const {
    return m_listenOpt->count() || m_tlsOpt->count() || m_pskOpt->count() || m_certOpt->count() ||
           m_allowOpt->count();
}

}  // namespace common
