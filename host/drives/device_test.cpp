/*
 * Exercises the device layer end to end: each test starts a real DeviceServer, opens it with
 * CreateFile and drives it with DeviceIoControl, GetOverlappedResult and CloseHandle. TestDevice
 * answers some control codes at once from its handler and keeps every other call in a list, so a
 * test decides when and in what order pending calls complete, possibly from another thread. Later
 * tests connect to the endpoint directly to send malformed frames, check the server's close
 * notices, and check the event wait rules that overlapped completion relies on.
 */
#include "host/drives/device.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/ipc/device_server.h"
#include "host/drives/drives.h"
#include "host/ipc/endpoint.h"
#include "host/root/root.h"
#include "host/ipc/wire.h"

namespace host {
namespace {

constexpr DWORD kEcho = 0x00020080;   // answered at once: the input reversed
constexpr DWORD kWait = 0x00020084;   // kept pending until the test releases it
constexpr DWORD kFail = 0x0002009C;   // answered at once with ERROR_NOT_READY
constexpr DWORD kHuge = 0x00020090;   // answers more than the caller has room for

// A device server that keeps pending calls for the test to complete.
struct TestDevice {
    // Guards `waiting`, because the server calls handle() on its own threads while the test reads
    // the list.
    std::mutex mutex;
    // Holding each shared_ptr keeps a call alive and unanswered until the test completes it or
    // lets it go.
    std::vector<std::shared_ptr<DeviceCall>> waiting;
    // Declared last so it is destroyed first, before the mutex and list that its handler uses
    // through `this`.
    std::unique_ptr<DeviceServer> server;

    explicit TestDevice(std::string_view name = "solmount") {
        LONG error = ERROR_SUCCESS;
        server = DeviceServer::create(name, [this](const std::shared_ptr<DeviceCall>& call) { handle(call); }, &error);
        EXPECT_TRUE(server) << "error " << error;
    }

    // Any code other than the three answered at once, kWait included, lands in `waiting` and stays
    // pending.
    void handle(const std::shared_ptr<DeviceCall>& call) {
        if (call->code() == kEcho) {
            std::string out(call->input().rbegin(), call->input().rend());
            call->complete(ERROR_SUCCESS, out);
        } else if (call->code() == kFail) {
            call->complete(ERROR_NOT_READY);
        } else if (call->code() == kHuge) {
            // One byte more than the caller offered, so the client has to refuse an answer that
            // will not fit.
            call->complete(ERROR_SUCCESS, std::string(call->outputCapacity() + 1, 'x'));
        } else {
            std::lock_guard lock(mutex);
            waiting.push_back(call);
        }
    }

    std::size_t pendingCount() {
        std::lock_guard lock(mutex);
        return waiting.size();
    }

    // Polls every 10 ms for about 5 seconds at most; the caller asserts the result instead of
    // hanging.
    bool waitForPending(std::size_t count) {
        for (int i = 0; i < 500 && pendingCount() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return pendingCount() >= count;
    }

    // at() throws when fewer calls are waiting than `index` needs.
    std::shared_ptr<DeviceCall> take(std::size_t index) {
        std::lock_guard lock(mutex);
        return waiting.at(index);
    }
};

// Access, share mode and security are zero because the header says they are accepted and not
// enforced.
HANDLE openDevice(const char* name, DWORD flags = 0) {
    return CreateFile(name, 0, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

TEST(Device, RequestCompletedAtOnceReturnsTheServersAnswer) {
    TestDevice device;
    HANDLE h = openDevice("\\\\.\\SOLMOUNT");  // device names ignore case
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char out[16] = {};
    DWORD bytes = 0;
    ASSERT_TRUE(DeviceIoControl(h, kEcho, "abc", 3, out, sizeof out, &bytes, nullptr));
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(std::string(out, bytes), "cba");

    // An answer larger than the socket takes at once arrives whole and in order.
    std::string big(512 * 1024, '\0'), back(big.size(), '\0');
    // Gives neighbouring bytes different values, so a chunk lost or delivered out of order breaks
    // the reversed comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    ASSERT_TRUE(DeviceIoControl(h, kEcho, big.data(), static_cast<DWORD>(big.size()), back.data(),
                                static_cast<DWORD>(back.size()), &bytes, nullptr));
    EXPECT_EQ(bytes, big.size());
    EXPECT_TRUE(std::equal(back.begin(), back.end(), big.rbegin()));

    EXPECT_FALSE(DeviceIoControl(h, kFail, nullptr, 0, nullptr, 0, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));

    // An answer larger than the caller's buffer never reaches it.
    std::fill(std::begin(out), std::end(out), 'b');
    // Only 4 bytes are offered and kHuge answers 5, so the call fails with
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(DeviceIoControl(h, kHuge, nullptr, 0, out, 4, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Eight bytes are checked, which is more than the 4 offered, so nothing at all was written
    // into the buffer.
    EXPECT_EQ(std::string(out, 8), "bbbbbbbb");  // untouched
    EXPECT_TRUE(CloseHandle(h));
}

TEST(Device, OverlappedRequestCompletedAtOnceAlsoSignalsItsEvent) {
    TestDevice device;
    HANDLE h = openDevice("\\\\.\\solmount", FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED ov;
    // CreateEvent's arguments are security, manual reset, initial state and name: here an
    // auto-reset event that starts signalled.
    ov.hEvent = CreateEvent(nullptr, 0, 1, nullptr);  // auto-reset, signalled, as the programs make it
    char out[8];
    DWORD bytes = 0;
    // On an overlapped handle an answer that comes at once still gives TRUE, with the byte count
    // set, rather than ERROR_IO_PENDING.
    ASSERT_TRUE(DeviceIoControl(h, kEcho, "xy", 2, out, sizeof out, &bytes, &ov));
    EXPECT_EQ(std::string(out, bytes), "yx");
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
    CloseHandle(ov.hEvent);
    CloseHandle(h);
}

TEST(Device, PendingRequestCompletesWhenTheServerAnswers) {
    TestDevice device;
    HANDLE h = openDevice("\\\\.\\solmount", FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED ov;
    ov.hEvent = CreateEvent(nullptr, 0, 1, nullptr);
    unsigned char record[144] = {};
    DWORD bytes = 0;
    ASSERT_FALSE(DeviceIoControl(h, kWait, nullptr, 0, record, sizeof record, &bytes, &ov));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // The event started signalled, so timing out here shows the request cleared it when it went
    // pending.
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 50), WAIT_TIMEOUT);  // reset by the request
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &bytes, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

    ASSERT_TRUE(device.waitForPending(1));
    // Completing from another thread while this one waits shows that the handle's reader thread
    // stores the answer and sets the event.
    std::thread answer([&] { device.take(0)->complete(ERROR_SUCCESS, std::string(144, '\x07')); });
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 5000), WAIT_OBJECT_0);
    answer.join();
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &bytes, 1));
    EXPECT_EQ(bytes, 144u);
    EXPECT_EQ(record[0], 7);
    EXPECT_EQ(record[143], 7);
    CloseHandle(ov.hEvent);
    CloseHandle(h);
}

TEST(Device, PendingWaitTimesOutAfterOneSecond) {
    TestDevice device;
    HANDLE h = openDevice("\\\\.\\solmount", FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED ov;
    ov.hEvent = CreateEvent(nullptr, 0, 1, nullptr);
    // With no output buffer and no byte counter, an overlapped request still goes pending
    // normally.
    ASSERT_FALSE(DeviceIoControl(h, kWait, nullptr, 0, nullptr, 0, nullptr, &ov));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 1000), WAIT_TIMEOUT);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // The wait has to last its whole timeout, so the event was not signalled early by the pending
    // notice.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
    // Closing the handle cancels the request: its event fires with the abort status.
    CloseHandle(h);
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
    // Internal carries the Win32 error code of the abort, not STATUS_PENDING.
    EXPECT_EQ(ov.Internal, static_cast<std::uintptr_t>(ERROR_OPERATION_ABORTED));
    CloseHandle(ov.hEvent);
}

TEST(Device, SeveralRequestsPendingOnSeveralHandlesCompleteIndependently) {
    TestDevice device;
    constexpr int kHandles = 5;
    HANDLE handles[kHandles], events[kHandles];
    OVERLAPPED ov[kHandles];
    DWORD out[kHandles] = {};
    for (int i = 0; i < kHandles; ++i) {
        handles[i] = openDevice("\\\\.\\solmount", FILE_FLAG_OVERLAPPED);
        ASSERT_NE(handles[i], INVALID_HANDLE_VALUE);
        // Each OVERLAPPED gets its own auto-reset event, and the same handle is also kept in
        // `events` for the multi-wait.
        events[i] = ov[i].hEvent = CreateEvent(nullptr, 0, 1, nullptr);
        // Four bytes of answer go straight into out[i], one DWORD per handle.
        ASSERT_FALSE(DeviceIoControl(handles[i], kWait, nullptr, 0, &out[i], 4, nullptr, &ov[i]));
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    ASSERT_TRUE(device.waitForPending(kHandles));
    // The calls arrive in order on distinct handles; answer them last to first.
    std::vector<std::uintptr_t> ids;
    // Sorting and then unique() returning end() proves that the five handle ids are all distinct.
    for (int i = 0; i < kHandles; ++i) ids.push_back(device.take(i)->handleId());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    for (int i = kHandles - 1; i >= 0; --i) {
        std::string value(4, '\0');
        // Only the first byte is set: for i = 3 the bytes are {103,0,0,0}, which a little-endian
        // host reads as 103.
        value[0] = static_cast<char>(100 + i);
        device.take(static_cast<std::size_t>(i))->complete(ERROR_SUCCESS, value);
        DWORD which = WaitForMultipleObjects(kHandles, events, 0, 5000);
        // Earlier events were consumed by their own waits and later ones are still pending, so the
        // lowest signalled index is exactly i.
        ASSERT_EQ(which, WAIT_OBJECT_0 + static_cast<DWORD>(i));
        EXPECT_EQ(out[i], static_cast<DWORD>(100 + i));
    }
    // Every auto-reset event was consumed once, so nothing is left signalled.
    EXPECT_EQ(WaitForMultipleObjects(kHandles, events, 0, 0), WAIT_TIMEOUT);
    for (int i = 0; i < kHandles; ++i) {
        CloseHandle(handles[i]);
        CloseHandle(events[i]);
    }
}

TEST(Device, SynchronousRequestWaitsThroughThePendingNotice) {
    TestDevice device;
    // No FILE_FLAG_OVERLAPPED and no OVERLAPPED, so DeviceIoControl must block past the pending
    // notice until the final answer.
    HANDLE h = openDevice("\\\\.\\solmount");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::thread answer([&] {
        // If the call never shows up, the thread gives up after about 5 seconds and the main
        // assertion fails instead of hanging.
        if (device.waitForPending(1)) device.take(0)->complete(ERROR_SUCCESS, "late");
    });
    char out[8];
    DWORD bytes = 0;
    EXPECT_TRUE(DeviceIoControl(h, kWait, nullptr, 0, out, sizeof out, &bytes, nullptr));
    EXPECT_EQ(std::string(out, bytes), "late");
    answer.join();
    CloseHandle(h);
}

// Many callers wait on one handle while others add their requests (the
// handle's table of outstanding requests grows and rehashes meanwhile); each
// still gets its own answer, whatever the order the answers come in.
TEST(Device, ManyCallersWaitingOnOneHandleEachGetTheirOwnAnswer) {
    TestDevice device;
    HANDLE h = openDevice("\\\\.\\solmount");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Enough simultaneous requests on one handle to make its table of outstanding requests grow
    // while callers are waiting.
    constexpr int kCallers = 96;
    std::vector<std::string> got(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            const std::string in = "caller " + std::to_string(i);
            char out[32] = {};
            DWORD bytes = 0;
            // The answer "answer to caller 95" is 19 bytes, which fits in the 32 offered; each
            // thread writes only its own slot of `got`, and that slot is read after join.
            if (DeviceIoControl(h, kWait, in.data(), static_cast<DWORD>(in.size()), out, sizeof out, &bytes, nullptr))
                got[static_cast<std::size_t>(i)] = std::string(out, bytes);
        });
    }
    // Starting 96 threads may be slow, so this waits up to 60 seconds for every call to be pending
    // before answering.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (device.pendingCount() < kCallers && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(device.pendingCount(), static_cast<std::size_t>(kCallers));
    // Last come, first answered: the answer echoes the caller's own input.
    for (int i = kCallers - 1; i >= 0; --i) {
        auto call = device.take(static_cast<std::size_t>(i));
        // The answer is built from the call's own input, so a reply routed to the wrong caller
        // shows up as a mismatched string.
        call->complete(ERROR_SUCCESS, "answer to " + call->input());
    }
    for (auto& t : callers) t.join();
    for (int i = 0; i < kCallers; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], "answer to caller " + std::to_string(i));
    CloseHandle(h);
}

TEST(Device, ForgottenOrOrphanedRequestsEndInsteadOfHanging) {
    auto device = std::make_unique<TestDevice>();
    HANDLE h = openDevice("\\\\.\\solmount", FILE_FLAG_OVERLAPPED);
    OVERLAPPED ov;
    // Manual reset, starting unsignalled, so it stays set after the wait and has to be reset
    // before the second request.
    ov.hEvent = CreateEvent(nullptr, 1, 0, nullptr);
    ASSERT_FALSE(DeviceIoControl(h, kWait, nullptr, 0, nullptr, 0, nullptr, &ov));
    ASSERT_TRUE(device->waitForPending(1));
    // Clearing the list drops the test's references to the call without completing it; the request
    // must still end, with ERROR_OPERATION_ABORTED.
    device->waiting.clear();  // the service drops the call unanswered
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ov.Internal, static_cast<std::uintptr_t>(ERROR_OPERATION_ABORTED));

    ResetEvent(ov.hEvent);
    ASSERT_FALSE(DeviceIoControl(h, kWait, nullptr, 0, nullptr, 0, nullptr, &ov));
    ASSERT_TRUE(device->waitForPending(1));
    // Destroying TestDevice ends the server while a request is outstanding; only a non-success
    // status is required for it.
    device.reset();  // the service ends
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 5000), WAIT_OBJECT_0);
    EXPECT_NE(ov.Internal, static_cast<std::uintptr_t>(ERROR_SUCCESS));
    EXPECT_FALSE(DeviceIoControl(h, kEcho, "a", 1, nullptr, 0, nullptr, nullptr));
    // Once the server is gone, new requests on the same handle fail with ERROR_BROKEN_PIPE.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    CloseHandle(h);
    CloseHandle(ov.hEvent);
}

TEST(Device, OpenFailsForAbsentDevicesAndNonDeviceNames) {
    // No server exists yet, so the name is a valid device name but no device answers to it.
    EXPECT_EQ(openDevice("\\\\.\\solmount"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A plain file path is not of the `\\.\NAME` form at all.
    EXPECT_EQ(openDevice("C:\\file.txt"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    // Only one live server may own a name.
    TestDevice first;
    LONG error = ERROR_SUCCESS;
    // Differs only in case from the live server's name and is refused, which matches the
    // case-insensitive open above.
    EXPECT_FALSE(DeviceServer::create("SOLMOUNT", [](const std::shared_ptr<DeviceCall>&) {}, &error));
    EXPECT_EQ(error, ERROR_ALREADY_EXISTS);
}

TEST(Device, DriveLetterReachesTheDeviceItsDosNamePointsTo) {
    TestDevice device("\\Device\\CdRom0");
    // No device is registered as "E:", so the open has to follow the DOS name E: to the device it
    // points to.
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "E:", "\\Device\\CdRom0"));
    HANDLE h = openDevice("\\\\.\\E:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char out[4];
    DWORD bytes = 0;
    EXPECT_TRUE(DeviceIoControl(h, kEcho, "12", 2, out, sizeof out, &bytes, nullptr));
    EXPECT_EQ(std::string(out, bytes), "21");
    CloseHandle(h);
}

TEST(Device, ServerDropsAMalformedClientAndKeepsServingOthers) {
    TestDevice device;
    LONG error = ERROR_SUCCESS;
    const std::vector<std::string> garbage = {
        std::string("GARBAGE!"),                                         // wrong magic
        [] { std::string f; wire::putU32(f, 0x51524453); wire::putU32(f, 0xFFFFFFF0); return f; }(),  // huge length
        [] { std::string f; wire::putU32(f, 0x51524453); wire::putU32(f, 4); f += "abcd"; return f; }(),  // short request
    };
    for (const auto& frame : garbage) {
        // A raw endpoint connection with no handle layer, so bytes go to the server exactly as
        // built.
        int fd = connectEndpoint("dev", "solmount", &error);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
        char byte;
        // A read of 0 bytes is end of file: the server closed this connection.
        EXPECT_EQ(::read(fd, &byte, 1), 0) << "server should close the connection";
        ::close(fd);
    }
    HANDLE h = openDevice("\\\\.\\solmount");
    char out[2];
    DWORD bytes = 0;
    // The server is still answering normally after dropping three bad clients.
    EXPECT_TRUE(DeviceIoControl(h, kEcho, "ok", 2, out, sizeof out, &bytes, nullptr));
    CloseHandle(h);
}

TEST(Device, TheServerHearsOfHandlesTheirOwnersClosedButNotOfClientsItDropped) {
    std::mutex mutex;
    std::vector<std::uintptr_t> called, closed;
    LONG error = ERROR_SUCCESS;
    auto server = DeviceServer::create(
        "solmount",
        [&](const std::shared_ptr<DeviceCall>& call) {
            std::lock_guard lock(mutex);
            called.push_back(call->handleId());
            call->complete(ERROR_SUCCESS);
        },
        &error,
        [&](std::uintptr_t id) {
            std::lock_guard lock(mutex);
            closed.push_back(id);
        });
    ASSERT_TRUE(server);
    auto closedCount = [&] {
        std::lock_guard lock(mutex);
        return closed.size();
    };
    // A client the server drops for a malformed frame: the owner did not close it.
    int fd = connectEndpoint("dev", "solmount", &error);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, "GARBAGE!", 8, MSG_NOSIGNAL), 8);
    char byte;
    EXPECT_EQ(::read(fd, &byte, 1), 0);
    ::close(fd);
    // A handle its owner closes after a request.
    HANDLE h = openDevice("\\\\.\\solmount");
    DWORD bytes = 0;
    char out[2];
    ASSERT_TRUE(DeviceIoControl(h, kEcho, "ok", 2, out, sizeof out, &bytes, nullptr)) << GetLastError();
    CloseHandle(h);
    // Waits up to about 2 seconds for the close report of the handle.
    for (int i = 0; i < 2000 && closedCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Extra time for any late, unwanted report about the dropped client to arrive before the lists
    // are compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(mutex);
    ASSERT_EQ(called.size(), 1u);
    // Exactly one close report, and it carries the id of the handle that made the call.
    EXPECT_EQ(closed, std::vector<std::uintptr_t>{called[0]}) << "the dropped client was reported, or the closed handle was not";
}

TEST(Events, ManualAndAutoResetFollowWin32Rules) {
    HANDLE manual = CreateEvent(nullptr, 1, 0, nullptr);
    HANDLE automatic = CreateEvent(nullptr, 0, 0, nullptr);
    HANDLE both[] = {manual, automatic};
    EXPECT_EQ(WaitForMultipleObjects(2, both, 0, 0), WAIT_TIMEOUT);
    SetEvent(automatic);
    // Only the auto-reset event is set; it is reported at index 1 and consumed by the wait.
    EXPECT_EQ(WaitForMultipleObjects(2, both, 0, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // consumed by the wait
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
    // With wait-all the set manual event alone is not enough.
    EXPECT_EQ(WaitForMultipleObjects(2, both, 1, 20), WAIT_TIMEOUT);  // wait-all needs both
    std::thread setter([&] { SetEvent(automatic); });
    // Wait-all succeeds once the other thread sets the auto-reset event, reports WAIT_OBJECT_0 and
    // consumes that event.
    EXPECT_EQ(WaitForMultipleObjects(2, both, 1, 5000), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    CloseHandle(manual);
    CloseHandle(automatic);
    // A closed handle makes a wait fail, and closing it a second time fails as well.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(manual));
}

}  // namespace
}  // namespace host
