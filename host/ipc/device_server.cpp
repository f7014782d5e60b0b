/*
 * Adapts a FrameServer to device requests: each valid request frame becomes a DeviceCall that
 * keeps its connection held until it is answered. A call sends at most one final answer, either
 * from its handler, from a later completion on any thread, or from its destructor with
 * ERROR_OPERATION_ABORTED. The per-call mutex orders the pending notice against a completion. The
 * server also supplies closing answers as farewells for clients that are refused or idle.
 */
#include "host/ipc/device_server.h"

#include "host/ipc/device_protocol.h"
#include "host/ipc/endpoint.h"

namespace host {

namespace proto = device_protocol;

DeviceCall::DeviceCall(std::shared_ptr<Connection> connection, std::uint32_t id, DWORD code, std::string input,
                       DWORD outputCapacity)
    : m_connection(std::move(connection)), m_id(id), m_code(code), m_input(std::move(input)),
      m_outputCapacity(outputCapacity) {
    // The hold keeps the connection from counting as idle, so neither the idle timeout nor
    // eviction closes it while this request is outstanding.
    m_connection->hold();
}

DeviceCall::~DeviceCall() {
    // Does nothing if the call was already answered; the release comes after it, so the connection
    // stays held until the abort is queued.
    complete(ERROR_OPERATION_ABORTED);
    m_connection->release();
}

// The connection's address is the id, the same value that create() passes to onClientClosed.
std::uintptr_t DeviceCall::handleId() const { return reinterpret_cast<std::uintptr_t>(m_connection.get()); }

bool DeviceCall::complete(LONG status, std::string_view output) {
    std::lock_guard lock(m_mutex);
    if (m_answered) return false;
    m_answered = true;
    // For example, 600 bytes of output against a capacity of 512 sends ERROR_INSUFFICIENT_BUFFER
    // and no output.
    if (output.size() > m_outputCapacity) {
        status = ERROR_INSUFFICIENT_BUFFER;
        output = {};
    }
    // Head and output are passed as two parts, so the output is never concatenated first; this
    // returns false when the connection is closed or its queue is over its limit.
    return m_connection->send(proto::encodeAnswerHead(m_id, proto::kFinal, status), output);
}

bool DeviceCall::answered() const {
    std::lock_guard lock(m_mutex);
    return m_answered;
}

bool DeviceCall::clientGone() const { return m_connection->closed(); }

void DeviceCall::handlerReturned() {
    // Under the call's lock, so a completion from another thread is sent after
    // the notice, never before it.
    std::lock_guard lock(m_mutex);
    if (!m_answered) m_connection->send(proto::encode(proto::Answer{m_id, proto::kPending, 0, {}}));
}

std::unique_ptr<DeviceServer> DeviceServer::create(std::string_view name, Handler handler, LONG* error,
                                                   std::function<void(std::uintptr_t)> onClientClosed) {
    auto onFrame = [handler = std::move(handler)](const std::shared_ptr<Connection>& connection,
                                                  std::string&& payload) {
        auto request = proto::decodeRequest(payload);
        if (!request) {
            connection->shutdown();  // validated before acting: a bad frame ends the client
            return;
        }
        auto call = std::make_shared<DeviceCall>(connection, request->id, request->code,
                                                 std::move(request->input), request->outputCapacity);
        handler(call);
        call->handlerReturned();
    };
    FrameServer::CloseHandler onClosed;
    if (onClientClosed)
        onClosed = [onClientClosed = std::move(onClientClosed)](const std::shared_ptr<Connection>& connection) {
            // Only peer-ended connections reach the callback; drops caused by limits or by
            // stopping are filtered out here.
            if (connection->closedByPeer()) onClientClosed(reinterpret_cast<std::uintptr_t>(connection.get()));
        };
    std::unique_ptr<DeviceServer> server(new DeviceServer);
    FrameServer::Farewells farewells{proto::encode(proto::Answer{0, proto::kClosing, ERROR_REQ_NOT_ACCEP, {}}),
                                     proto::encode(proto::Answer{0, proto::kClosing, ERROR_TIMEOUT, {}})};
    server->m_server = FrameServer::start("dev", name, proto::kRequestMagic, proto::kAnswerMagic,
                                          std::move(onFrame), std::move(onClosed), error, std::move(farewells));
    if (!server->m_server) return nullptr;
    return server;
}

DeviceServer::~DeviceServer() = default;

}  // namespace host
