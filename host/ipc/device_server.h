#pragma once
// The serving side of a device: what the drive service registers so that
// CreateFile(`\\.\NAME`) and DeviceIoControl reach it.
//
// A DeviceServer owns one device name and calls its handler, on the server's
// own thread and in arrival order, with each validated request as a
// DeviceCall. The handler answers at once by calling complete() before it
// returns; otherwise the client is told "pending" and whoever holds the call
// (any thread) completes it later. A call dropped without an answer completes
// with ERROR_OPERATION_ABORTED, so no client waits forever on a forgotten
// request.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host/base/win_types.h"

namespace host {

class Connection;
class FrameServer;

class DeviceCall {
public:
    DeviceCall(std::shared_ptr<Connection> connection, std::uint32_t id, DWORD code, std::string input,
               DWORD outputCapacity);
    ~DeviceCall();
    DeviceCall(const DeviceCall&) = delete;
    DeviceCall& operator=(const DeviceCall&) = delete;

    DWORD code() const { return m_code; }
    const std::string& input() const { return m_input; }
    DWORD outputCapacity() const { return m_outputCapacity; }
    // Identifies the client handle the request came on (distinct per CreateFile).
    std::uintptr_t handleId() const;

    // Answers the request with `status` and `output` (its size is the bytes
    // returned). Output larger than outputCapacity() is not sent: the client
    // gets ERROR_INSUFFICIENT_BUFFER instead. Returns false when the call was
    // already answered or the client has closed its handle.
    bool complete(LONG status, std::string_view output = {});
    bool answered() const;
    bool clientGone() const;

private:
    friend class DeviceServer;
    void handlerReturned();  // sends "pending" unless answered meanwhile

    std::shared_ptr<Connection> m_connection;
    std::uint32_t m_id;
    DWORD m_code;
    std::string m_input;
    DWORD m_outputCapacity;
    mutable std::mutex m_mutex;
    bool m_answered = false;
};

class DeviceServer {
public:
    using Handler = std::function<void(const std::shared_ptr<DeviceCall>&)>;

    // Registers device `name` (as it follows `\\.\`: "solmount", "Scsi2:",
    // "E:", or a device path such as "\Device\CdRom0"; case does not matter)
    // and starts serving. nullptr with *error: ERROR_ALREADY_EXISTS while a live
    // server has the name, ERROR_FILENAME_EXCED_RANGE, ERROR_ACCESS_DENIED.
    // `onClientClosed` (optional) hears, on the server's thread, the handleId()
    // of every client handle whose owner closed it or died; a handle the
    // server drops itself (limits, its own end) is not reported.
    static std::unique_ptr<DeviceServer> create(std::string_view name, Handler handler, LONG* error,
                                                std::function<void(std::uintptr_t)> onClientClosed = {});
    // Unregisters the name; clients see ERROR_BROKEN_PIPE on what is outstanding.
    ~DeviceServer();

private:
    DeviceServer() = default;
    std::unique_ptr<FrameServer> m_server;
};

}  // namespace host
