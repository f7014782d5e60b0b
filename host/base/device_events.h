#pragma once
// Kernel-object handles and events, in-process, with Win32 semantics.
//
// Design: a HANDLE is a small number naming an entry of one process-wide table
// (events and device connections share it, so CloseHandle serves both). All
// events share one mutex and condition variable: a wait checks its set of
// events under the mutex and sleeps until some SetEvent, which is simple,
// gives WaitForMultipleObjects exact auto-reset semantics (only the event that
// satisfied the wait is reset) and is fast enough for the handful of events a
// program has.

#include <cstdint>
#include <memory>

#include "host/base/win_types.h"

namespace host {

using HANDLE = void*;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Thread-local last error of the Win32-style calls that return BOOL/HANDLE.
DWORD GetLastError();
void SetLastError(DWORD error);

// Creates an event. `manualReset`: stays signalled until ResetEvent; else a
// satisfied wait resets it. `security` and `name` are accepted for the
// callers' sake and ignored (events live in one process). Never fails short
// of memory exhaustion.
HANDLE CreateEvent(void* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);    // FALSE + ERROR_INVALID_HANDLE if not an event
BOOL ResetEvent(HANDLE event);

// Waits until the event is signalled or `milliseconds` pass (INFINITE: no
// limit). WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED + ERROR_INVALID_HANDLE.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Waits for any (waitAll FALSE: returns WAIT_OBJECT_0 + the lowest signalled
// index) or all of 1..MAXIMUM_WAIT_OBJECTS events. Only events can be waited
// for; any other handle fails with ERROR_INVALID_HANDLE.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Closes an event or a device handle (cancelling its pending requests).
// FALSE + ERROR_INVALID_HANDLE for an unknown handle.
BOOL CloseHandle(HANDLE handle);

namespace detail {

// An object behind a handle. close() runs once, when CloseHandle removes it.
class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual void close() {}
};

HANDLE insertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}

}  // namespace detail

}  // namespace host
