/*
 * Keeps the TCP serving settings in the Serve subkey of the host settings key, one registry string
 * per setting, with the allow list as one space-separated string. Stored settings are read by
 * loadServeSettings, command-line options are laid over them by ServeOverrides::apply, and the
 * result is judged by checkServeSettings, which also reads the named key file or certificate
 * folder. Saving with an empty listen removes the subkey, so a missing subkey loads as the
 * default, not-served settings.
 */
#include "common/serve_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/net_address.h"
#include "host/registry/registry.h"
#include "host/root/root.h"
#include "host/registry/system.h"

namespace common {

namespace {

std::string serveKey() { return std::string(host::kHostSettingsKey) + "\\Serve"; }

// A key file anyone else may read is no secret any more; refused like ssh
// refuses such private keys.
std::string checkKeyFile(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return "--tls-psk: cannot read the key file " + path;
    if (!S_ISREG(st.st_mode)) return "--tls-psk: " + path + " is not a file";
    // Any group or other bit refuses the file; mode 0644 is reported as "644".
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return "--tls-psk: the key file " + path + " may be read or changed by others (mode " +
               std::to_string((st.st_mode >> 6) & 7) + std::to_string((st.st_mode >> 3) & 7) +
               std::to_string(st.st_mode & 7) + "); make it private with chmod 600";
    std::ifstream in(path);
    if (!in) return "--tls-psk: cannot read the key file " + path;
    // At least one line "username:hexkey"; the key is looked at, never kept.
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        // A line counts only with a name before the colon, something after it, and nothing but hex
        // after it: "alice:0a1B" passes, while "alice:", ":0a" and "alice:xyz" do not.
        if (colon == 0 || colon == std::string::npos || colon + 1 == line.size()) continue;
        if (line.find_first_not_of("0123456789abcdefABCDEF", colon + 1) == std::string::npos) return {};
    }
    return "--tls-psk: the key file " + path + " has no line \"username:hexkey\"";
}

std::string checkCertificateFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    // ca-cert.pem is optional and not looked for.
    for (const char* name : {"server-cert.pem", "server-key.pem"}) {
        const fs::path file = fs::path(folder) / name;
        if (::access(file.c_str(), R_OK) != 0)
            return "--tls-certificates: the folder " + folder + " has no readable " + name;
    }
    return {};
}

}  // namespace

ServeSettings ServeOverrides::apply(ServeSettings s) const {
    if (listen) s.listen = *listen == "off" ? std::string() : *listen;
    if (tls) s.tls = *tls;
    // One kind of credentials named on the command line replaces the stored kind.
    if (tlsPsk) s.tlsPsk = *tlsPsk, s.tlsCertificates = tlsCertificates.value_or("");
    if (tlsCertificates) s.tlsCertificates = *tlsCertificates, s.tlsPsk = tlsPsk.value_or("");
    if (allow) s.allow = *allow;
    return s;
}

std::filesystem::path boundAddressFile() { return host::runPath() / "nbd-tcp.address"; }

std::optional<TlsMode> parseTlsMode(std::string_view text) {
    if (text == "off") return TlsMode::Off;
    if (text == "on") return TlsMode::On;
    if (text == "require") return TlsMode::Require;
    return std::nullopt;
}

std::string_view tlsModeName(TlsMode mode) {
    return mode == TlsMode::On ? "on" : mode == TlsMode::Require ? "require" : "off";
}

ServeSettings loadServeSettings() {
    ServeSettings s;
    auto key = host::RegKey::open(host::HKEY_LOCAL_MACHINE, serveKey());
    // With no stored settings, listen stays empty and TLS off.
    if (!key) return s;
    s.listen = key.string("Listen").value_or("");
    // A missing Tls value means off; a stored value that is not one of the three names reads as
    // require.
    s.tls = parseTlsMode(key.string("Tls").value_or("off")).value_or(TlsMode::Require);
    s.tlsPsk = key.string("TlsPsk").value_or("");
    s.tlsCertificates = key.string("TlsCertificates").value_or("");
    std::istringstream allow(key.string("Allow").value_or(""));
    // Splits on whitespace, undoing the single-space join in saveServeSettings.
    for (std::string entry; allow >> entry;) s.allow.push_back(entry);
    return s;
}

host::LONG saveServeSettings(const ServeSettings& s) {
    if (s.listen.empty()) {
        const host::LONG rc = host::RegDeleteTree(host::HKEY_LOCAL_MACHINE, serveKey());
        // A subkey that is already missing counts as removed.
        return rc == host::ERROR_FILE_NOT_FOUND ? host::ERROR_SUCCESS : rc;
    }
    host::LONG error = host::ERROR_SUCCESS;
    auto key = host::RegKey::create(host::HKEY_LOCAL_MACHINE, serveKey(), &error);
    if (!key) return error;
    std::string allow;
    for (const auto& entry : s.allow) allow += (allow.empty() ? "" : " ") + entry;
    for (auto [name, value] : {std::pair<const char*, std::string_view>{"Listen", s.listen},
                               {"Tls", tlsModeName(s.tls)},
                               {"TlsPsk", s.tlsPsk},
                               {"TlsCertificates", s.tlsCertificates},
                               {"Allow", allow}}) {
        // Stops at the first failing write; values written before it stay.
        if (const host::LONG rc = key.setString(name, value); rc != host::ERROR_SUCCESS) return rc;
    }
    return host::ERROR_SUCCESS;
}

std::string checkServeSettings(const ServeSettings& s) {
    std::string error;
    for (const auto& entry : s.allow)
        if (!AllowEntry::parse(entry, &error)) return "--allow: " + error;
    if (s.listen.empty()) return {};
    const auto address = parseListenAddress(s.listen, &error);
    if (!address) return "--listen: " + error;
    if (s.tls != TlsMode::Off && s.tlsPsk.empty() && s.tlsCertificates.empty())
        return "--tls=" + std::string(tlsModeName(s.tls)) + " needs --tls-psk=FILE or --tls-certificates=DIR";
    if (!s.tlsPsk.empty() && !s.tlsCertificates.empty())
        return "--tls-psk and --tls-certificates: choose one kind of credentials";
    // Runs after the credential checks, so a remote address with --tls=on and no credentials is
    // first told that it needs credentials.
    if (s.tls != TlsMode::Require && !isLoopback(address->get()))
        return "--listen=" + s.listen + " reaches beyond this machine: it needs --tls=require with --tls-psk or "
               "--tls-certificates, so that no disc leaves it unencrypted";
    if (s.tls == TlsMode::Off) return {};
    // Here TLS is on or required, which the checks above leave with exactly one kind of
    // credentials set.
    return s.tlsPsk.empty() ? checkCertificateFolder(s.tlsCertificates) : checkKeyFile(s.tlsPsk);
}

std::string describeServeSettings(const ServeSettings& s) {
    if (s.listen.empty()) return "listen: off (drives served on the local NBD socket only)\n";
    std::string allow;
    for (const auto& entry : s.allow) allow += (allow.empty() ? "" : " ") + entry;
    std::string out = "listen: " + s.listen + "\n";
    out += "tls: " + std::string(tlsModeName(s.tls)) + "\n";
    if (!s.tlsPsk.empty()) out += "tls-psk: " + s.tlsPsk + "\n";
    if (!s.tlsCertificates.empty()) out += "tls-certificates: " + s.tlsCertificates + "\n";
    out += "allow: " + (allow.empty() ? std::string("any address") : allow) + "\n";
    return out;
}

}  // namespace common
