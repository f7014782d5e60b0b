#pragma once
// The command-line options of serving over TCP, the same in soldrive and
// `solhost serve`: --listen, --tls, --tls-psk, --tls-certificates, --allow.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "common/serve_settings.h"

namespace common {

class ServeOptions {
public:
    // Adds the options to `app`.
    void addTo(CLI::App& app);
    // The options given, each as an override (paths made absolute).
    ServeOverrides overrides() const;
    bool anyGiven() const;

private:
    std::string m_listen, m_tls, m_tlsPsk, m_tlsCertificates;
    std::vector<std::string> m_allow;
    CLI::Option *m_listenOpt = nullptr, *m_tlsOpt = nullptr, *m_pskOpt = nullptr, *m_certOpt = nullptr,
                *m_allowOpt = nullptr;
};

}  // namespace common
