/*
 * Emulates Win32 device handles over socket connections: CreateFile turns a \\.\NAME path into a
 * connection to that endpoint, and DeviceIoControl sends each request as a frame tagged with a
 * fresh id. A reader thread per handle matches answers to requests by that id. Callers and the
 * reader share the pending map and the broken and closing state under one mutex and meet on one
 * condition variable. A pending answer lets an overlapped caller return ERROR_IO_PENDING and
 * complete later through its OVERLAPPED and event.
 */
#include "host/drives/device.h"

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "host/ipc/device_protocol.h"
#include "host/drives/drives.h"
#include "host/ipc/endpoint.h"
#include "host/ipc/wire.h"

namespace host {

namespace {

namespace proto = device_protocol;

// One connection per handle; the reader thread starts in the constructor and runs until the
// connection ends or close joins it.
class DeviceHandle : public detail::KernelObject {
public:
    DeviceHandle(int fd, std::string endpoint, bool overlapped)
        : m_fd(fd), m_endpoint(std::move(endpoint)), m_overlapped(overlapped) {
        m_reader = std::thread([this] { readAnswers(); });
    }
    // The reader thread captures this, so close must join it before the object goes away.
    ~DeviceHandle() override { close(); }

    void close() override;
    BOOL control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* bytesReturned,
                 OVERLAPPED* overlapped);
    BOOL result(OVERLAPPED* overlapped, DWORD* bytesReturned, bool wait);
    // Completes every outstanding request with `status`; `broken` also refuses new ones.
    void cancelAll(LONG status, bool broken);

private:
    // One in-flight request, kept in m_pending by id. A request that is not detached is erased by
    // its own caller after it reads status and bytes; a detached one is erased by finish.
    struct Pending {
        // The caller's output buffer; the reader copies a final answer into it and refuses any
        // answer longer than outSize.
        void* out = nullptr;
        DWORD outSize = 0;
        OVERLAPPED* overlapped = nullptr;
        bool pendingNotice = false;  // the server will answer later
        bool detached = false;       // the caller returned ERROR_IO_PENDING
        bool done = false;
        bool closedIdle = false;  // ended by the server closing the idle connection
        LONG status = ERROR_SUCCESS;
        DWORD bytes = 0;
    };

    void readAnswers();
    // A server closes a handle that stayed idle too long; the handle then
    // connects again before its next request, as if nothing happened.
    void reconnectIfIdleClosed();
    // Records the final status of `it` and, for a detached request, completes
    // it (fields, event) and forgets it. Caller holds m_mutex; the event to
    // signal after unlocking is returned.
    HANDLE finish(std::unordered_map<std::uint32_t, Pending>::iterator it, LONG status, DWORD bytes);

    int m_fd;
    std::string m_endpoint;
    bool m_overlapped;
    // Serializes reconnecting with closing, since both join or replace m_reader and touch m_fd.
    std::mutex m_reconnectMutex;
    // Keeps frames from concurrent callers from interleaving, and keeps a send off a descriptor
    // while a reconnect swaps it.
    std::mutex m_sendMutex;
    // Guards m_pending, m_nextId, m_broken, m_closingStatus, m_closed and the OVERLAPPED fields
    // written for a request.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unordered_map<std::uint32_t, Pending> m_pending;
    // Every send, a retry included, takes a new id, so a late answer to an abandoned id finds no
    // entry.
    std::uint32_t m_nextId = 1;
    // Set by a protocol fault or when the reader ends; new requests fail while it holds.
    bool m_broken = false;
    LONG m_closingStatus = ERROR_SUCCESS;  // the reason the server gave for closing
    bool m_closed = false;
    std::thread m_reader;
};

// A request that is not detached keeps its entry, marked done, for its waiting caller in control
// to read and erase.
HANDLE DeviceHandle::finish(std::unordered_map<std::uint32_t, Pending>::iterator it, LONG status, DWORD bytes) {
    Pending& p = it->second;
    p.done = true;
    p.status = status;
    p.bytes = bytes;
    if (!p.detached) return nullptr;
    HANDLE event = nullptr;
    if (p.overlapped) {
        p.overlapped->InternalHigh = bytes;
        p.overlapped->Internal = static_cast<std::uintptr_t>(status);
        event = p.overlapped->hEvent;
    }
    m_pending.erase(it);
    return event;
}

void DeviceHandle::readAnswers() {
    std::string payload;
    for (;;) {
        // Frames are capped a little above kMaxBuffer, the largest output a request may ask for.
        auto got = wire::recvFrame(m_fd, proto::kAnswerMagic, payload, proto::kMaxBuffer + 64);
        auto answer = got == wire::RecvResult::Ok ? proto::decodeAnswer(payload) : std::nullopt;
        HANDLE event = nullptr;
        {
            std::lock_guard lock(m_mutex);
            // A closing notice ends the loop without setting m_broken here; cancelAll below does
            // that, and the stored reason lets an idle close (ERROR_TIMEOUT) be repaired later.
            if (answer && answer->kind == proto::kClosing) {
                m_closingStatus = answer->status;
                break;
            }
            auto it = answer ? m_pending.find(answer->id) : m_pending.end();
            if (answer && it == m_pending.end()) continue;  // cancelled meanwhile
            if (!answer || (answer->kind == proto::kFinal && answer->output.size() > it->second.outSize)) {
                m_broken = true;  // a server that breaks the protocol is not trusted further
                break;
            }
            // Already finished by a cancel but not yet erased by its waiting caller, so the late
            // answer is dropped.
            if (it->second.done) continue;
            // A pending notice wakes only an async caller so it can detach; a synchronous caller
            // keeps waiting for the final answer.
            if (answer->kind == proto::kPending) {
                it->second.pendingNotice = true;
            } else {
                if (!answer->output.empty())
                    std::memcpy(it->second.out, answer->output.data(), answer->output.size());
                event = finish(it, answer->status, static_cast<DWORD>(answer->output.size()));
            }
        }
        // Waiters are woken and the event set only after the lock is released.
        m_changed.notify_all();
        if (event) SetEvent(event);
    }
    LONG status;
    {
        std::lock_guard lock(m_mutex);
        // A close from this side comes first, then the server's stated reason, else
        // ERROR_BROKEN_PIPE.
        status = m_closed ? ERROR_OPERATION_ABORTED : m_closingStatus ? m_closingStatus : ERROR_BROKEN_PIPE;
    }
    cancelAll(status, true);
}

void DeviceHandle::reconnectIfIdleClosed() {
    std::lock_guard reconnect(m_reconnectMutex);
    {
        std::lock_guard lock(m_mutex);
        // Only an idle close with no entries left is repaired; any other break, or entries still
        // held by callers, leaves the handle failing.
        if (!m_broken || m_closed || m_closingStatus != ERROR_TIMEOUT || !m_pending.empty()) return;
    }
    if (m_reader.joinable()) m_reader.join();  // it ended when the server closed
    LONG error = ERROR_SUCCESS;
    const int fd = connectEndpoint("dev", m_endpoint, &error);
    // On failure the handle stays broken, so control reports ERROR_TIMEOUT as the last error.
    if (fd < 0) return;
    {
        // The descriptor is swapped under the send lock, so no concurrent send uses the old one
        // once it is closed.
        std::lock_guard send(m_sendMutex);
        ::close(m_fd);
        m_fd = fd;
    }
    {
        std::lock_guard lock(m_mutex);
        m_broken = false;
        m_closingStatus = ERROR_SUCCESS;
    }
    m_reader = std::thread([this] { readAnswers(); });
}

void DeviceHandle::cancelAll(LONG status, bool broken) {
    std::vector<HANDLE> events;
    {
        std::lock_guard lock(m_mutex);
        // CancelIo passes false, so the handle stays usable, but a handle that is already broken
        // stays broken.
        m_broken = m_broken || broken;
        // next is taken first because finish erases detached entries.
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            auto next = std::next(it);
            if (!it->second.done) {
                // Marks a request cut off by an idle close, so its synchronous caller in control
                // sends it once more.
                it->second.closedIdle = m_closingStatus == ERROR_TIMEOUT;
                if (HANDLE e = finish(it, status, 0)) events.push_back(e);
            }
            it = next;
        }
    }
    m_changed.notify_all();
    for (HANDLE e : events) SetEvent(e);
}

void DeviceHandle::close() {
    // The reconnect lock keeps a reconnect from swapping m_fd or m_reader while they are shut down
    // and joined; m_closed makes a second close a no-op.
    std::lock_guard reconnect(m_reconnectMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        m_closed = true;
    }
    ::shutdown(m_fd, SHUT_RDWR);
    if (m_reader.joinable()) m_reader.join();
    ::close(m_fd);
}

BOOL DeviceHandle::control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                           DWORD* bytesReturned, OVERLAPPED* overlapped) {
    if (inSize > proto::kMaxBuffer || outSize > proto::kMaxBuffer || (inSize && !in) || (outSize && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A request completes asynchronously only on a handle opened with FILE_FLAG_OVERLAPPED and
    // given an OVERLAPPED; otherwise any OVERLAPPED is still filled and signalled, but the call
    // waits for the final answer.
    const bool async = m_overlapped && overlapped;
    if (overlapped) {
        // STATUS_PENDING marks the OVERLAPPED as unfinished for result, which polls it or waits on
        // it.
        overlapped->Internal = STATUS_PENDING;
        overlapped->InternalHigh = 0;
        if (overlapped->hEvent) ResetEvent(overlapped->hEvent);
    }
    proto::Request request{0, code, outSize, std::string(static_cast<const char*>(in), inSize)};
    std::unique_lock lock(m_mutex, std::defer_lock);
    // The request is held by its key and a reference across the wait: other
    // threads insert meanwhile, and a rehash invalidates iterators (never
    // references). Only this thread erases it until it is detached.
    Pending* pending = nullptr;
    // At most two passes; the second happens only when the first was lost to an idle close.
    for (int attempt = 0;; ++attempt) {
        reconnectIfIdleClosed();
        lock.lock();
        // The reason given is the server's closing status when it sent one, such as ERROR_TIMEOUT
        // after a failed reconnect.
        if (m_broken) {
            SetLastError(static_cast<DWORD>(m_closingStatus ? m_closingStatus : ERROR_BROKEN_PIPE));
            return 0;
        }
        request.id = m_nextId++;
        m_pending[request.id] = Pending{out, outSize, overlapped};
        lock.unlock();
        {
            // A failed send means the server closed the connection; the reader
            // then finishes the request with the reason the server gave.
            std::lock_guard send(m_sendMutex);
            (void)wire::sendFrame(m_fd, proto::kRequestMagic, proto::encode(request));
        }
        lock.lock();
        pending = &m_pending.at(request.id);
        // The wait releases m_mutex, which lets the reader or cancelAll finish this entry.
        m_changed.wait(lock, [&] { return pending->done || (async && pending->pendingNotice); });
        if (!pending->done) {
            // From here the reader or cancelAll completes the request through finish, which fills
            // the OVERLAPPED, returns its event to be set and erases the entry.
            pending->detached = true;
            SetLastError(ERROR_IO_PENDING);
            return 0;
        }
        // Closed for idleness as the request went out: the server never took
        // it, so it goes again on a fresh connection.
        if (!pending->closedIdle || attempt > 0) break;
        // Erasing first leaves the pending map empty, which reconnectIfIdleClosed requires before
        // it reconnects.
        m_pending.erase(request.id);
        lock.unlock();
    }
    LONG status = pending->status;
    DWORD bytes = pending->bytes;
    m_pending.erase(request.id);
    // The OVERLAPPED is written under m_mutex, the lock that result reads it under.
    if (overlapped) {
        overlapped->InternalHigh = bytes;
        overlapped->Internal = static_cast<std::uintptr_t>(status);
    }
    lock.unlock();
    if (overlapped && overlapped->hEvent) SetEvent(overlapped->hEvent);
    if (bytesReturned) *bytesReturned = bytes;
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return 0;
    }
    return 1;
}

BOOL DeviceHandle::result(OVERLAPPED* overlapped, DWORD* bytesReturned, bool wait) {
    std::unique_lock lock(m_mutex);
    // Internal stays STATUS_PENDING until finish writes the final status under m_mutex and waiters
    // on m_changed are notified.
    if (overlapped->Internal == STATUS_PENDING) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return 0;
        }
        m_changed.wait(lock, [&] { return overlapped->Internal != STATUS_PENDING; });
    }
    if (bytesReturned) *bytesReturned = static_cast<DWORD>(overlapped->InternalHigh);
    if (overlapped->Internal != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(overlapped->Internal));
        return 0;
    }
    return 1;
}

// The device name inside `\\.\NAME` or `\\?\NAME`; empty when `name` is none.
std::string_view deviceName(std::string_view name) {
    // A 4-character prefix plus at least one name character gives the minimum of 5; for \\.\CdRom0
    // the result is CdRom0.
    if (name.size() < 5 || name.size() > 256) return {};
    if (!(name.starts_with("\\\\.\\") || name.starts_with("\\\\?\\"))) return {};
    auto rest = name.substr(4);
    if (rest.find('\0') != std::string_view::npos) return {};
    return rest;
}

}  // namespace

HANDLE CreateFile(std::string_view name, DWORD, DWORD, void*, DWORD, DWORD flags, HANDLE) {
    auto device = deviceName(name);
    if (device.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    LONG error = ERROR_SUCCESS;
    std::string endpoint(device);
    int fd = connectEndpoint("dev", endpoint, &error);
    // A drive name such as E: with no endpoint of its own is retried through QueryDosDevice, but
    // only when the target it gives starts with a backslash.
    if (fd < 0 && device.size() == 2 && device[1] == ':') {
        char target[512];
        if (QueryDosDevice(device, target, sizeof target) && target[0] == '\\') {
            endpoint = target;
            fd = connectEndpoint("dev", endpoint, &error);
        }
    }
    if (fd < 0) {
        SetLastError(static_cast<DWORD>(error));
        return INVALID_HANDLE_VALUE;
    }
    // The endpoint that connected is kept, so a reconnect after an idle close reaches the same
    // one.
    return detail::insertHandle(std::make_shared<DeviceHandle>(fd, endpoint, (flags & FILE_FLAG_OVERLAPPED) != 0));
}

BOOL DeviceIoControl(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* bytesReturned, OVERLAPPED* overlapped) {
    auto handle = detail::lookupHandleAs<DeviceHandle>(device);
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return handle->control(code, in, inSize, out, outSize, bytesReturned, overlapped);
}

BOOL GetOverlappedResult(HANDLE device, OVERLAPPED* overlapped, DWORD* bytesReturned, BOOL wait) {
    auto handle = detail::lookupHandleAs<DeviceHandle>(device);
    if (!handle || !overlapped) {
        // An unknown handle is reported first; a null OVERLAPPED on a valid handle gives
        // ERROR_INVALID_PARAMETER.
        SetLastError(handle ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    return handle->result(overlapped, bytesReturned, wait != 0);
}

BOOL CancelIo(HANDLE device) {
    auto handle = detail::lookupHandleAs<DeviceHandle>(device);
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Answers that arrive later for the cancelled ids are dropped by the reader.
    handle->cancelAll(ERROR_OPERATION_ABORTED, false);
    return 1;
}

}  // namespace host
