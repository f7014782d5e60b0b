#pragma once
// How the drive service serves its drives to other machines: NBD over TCP,
// TLS by the protocol's STARTTLS with a pre-shared key file or a certificate
// folder, and an allow-list of client addresses. Set once for a host root
// (`solhost serve`, kept in the registry and read by the service each time
// it boots); soldrive's command line overrides them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/win_types.h"

namespace common {

enum class TlsMode { Off, On, Require };
// "off", "on", "require" (nullopt for anything else).
std::optional<TlsMode> parseTlsMode(std::string_view text);
std::string_view tlsModeName(TlsMode mode);

struct ServeSettings {
    std::string listen;              // "ADDR:PORT"; empty: not served over TCP
    TlsMode tls = TlsMode::Off;
    std::string tlsPsk;              // key file, lines "username:hexkey"
    std::string tlsCertificates;     // folder: server-cert.pem, server-key.pem, ca-cert.pem (optional)
    std::vector<std::string> allow;  // "ADDR[/BITS]"; empty: any address
    bool operator==(const ServeSettings&) const = default;
};

// Options given on soldrive's command line, each replacing the stored one.
struct ServeOverrides {
    std::optional<std::string> listen;  // "off": not served over TCP
    std::optional<TlsMode> tls;
    std::optional<std::string> tlsPsk, tlsCertificates;
    std::optional<std::vector<std::string>> allow;
    ServeSettings apply(ServeSettings settings) const;
};

// Where the running service notes the TCP address it listens on (the port
// it was given when asked for port 0): <root>/run/nbd-tcp.address.
std::filesystem::path boundAddressFile();

// The host root's settings (all defaults when none are stored).
ServeSettings loadServeSettings();
// Stores `settings`; with an empty `listen` removes them (not served).
host::LONG saveServeSettings(const ServeSettings& settings);

// Checks the settings as the service would use them: the addresses parse,
// TLS has exactly one kind of credentials and they can be read, a key file
// is readable by its owner only, and TLS is required when the listening
// address reaches beyond this machine. Empty when they hold, otherwise what
// is wrong, naming the option and its value.
std::string checkServeSettings(const ServeSettings& settings);

// One line per setting, as `solhost serve` shows them.
std::string describeServeSettings(const ServeSettings& settings);

}  // namespace common
