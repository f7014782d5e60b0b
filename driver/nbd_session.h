#pragma once
// One NBD client connection: the handshake, then transmission until the
// client disconnects, breaks the protocol or a limit ends it. Runs on the
// connection's own thread; reads go to the worker pool and their replies
// leave through the connection's own output (driver/nbd_output.h), so no
// worker ever waits for a client.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "common/serve_settings.h"

#include "driver/drive_table.h"
#include "driver/worker_pool.h"
#include "host/ipc/connection_limits.h"

namespace driver {

// What the server sees of a running connection. A connection negotiates
// (handshake, TLS) until it enters transmission; only then is it established,
// and from then on nothing but its own limits ends it. The server may cut a
// connection only while it still negotiates: whichever of the two moves first
// from Negotiating wins.
struct NbdConnectionState {
    enum Phase : int { Negotiating, Established, Cut };
    std::atomic<int> phase{Negotiating};
    // Moves Negotiating to `to`; false when the other side moved first.
    bool leaveNegotiation(Phase to) {
        int expected = Negotiating;
        return phase.compare_exchange_strong(expected, to);
    }
};

class TlsCredentials;

// TLS offered to the clients of a listening socket (NBD_OPT_STARTTLS). Off:
// the option is unsupported. On: a client may start TLS or stay plain.
// Require: before TLS every option but STARTTLS and ABORT is answered
// NBD_REP_ERR_TLS_REQD.
struct NbdTlsPolicy {
    common::TlsMode mode = common::TlsMode::Off;
    std::shared_ptr<const TlsCredentials> credentials;  // set unless mode is Off
};

// Serves the client on `fd` (which the caller owns and closes afterwards);
// `peer` names it in the log.
void serveNbdClient(int fd, DriveTable& drives, WorkerPool& pool, const host::ConnectionLimits& limits,
                    NbdConnectionState& state, const NbdTlsPolicy& tls = {}, const std::string& peer = {});

// Tells a client the server cannot take it: greeting, then an error reply
// carrying `reason` to its first option; then returns (the caller closes `fd`).
void refuseNbdClient(int fd, const host::ConnectionLimits& limits, const std::string& reason);

}  // namespace driver
