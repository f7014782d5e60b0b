#pragma once
// Devices of the drive service, opened and driven as the Win32 calls do.
//
// Design: a device is a named endpoint (host/ipc/endpoint.h, kind "dev") served by
// a DeviceServer (host/ipc/device_server.h). CreateFile on `\\.\NAME` connects to
// it; each DeviceIoControl sends one request frame {id, code, output capacity,
// input} and the server answers with a final frame {id, status, output} or
// first with a "pending" notice and the final answer later. A reader thread per
// handle takes the answers, so one handle may have many requests outstanding:
//  - synchronous use waits for the final answer;
//  - overlapped use (handle opened with FILE_FLAG_OVERLAPPED and an
//    OVERLAPPED given) returns at once when the server answered at once, and
//    otherwise fails with ERROR_IO_PENDING; the final answer is copied into the
//    caller's buffer, stored in the OVERLAPPED and signals its event.
// The caller's buffer and OVERLAPPED must stay valid until the request has
// completed or the handle is closed; CloseHandle cancels what is outstanding
// (ERROR_OPERATION_ABORTED) and touches no buffer afterwards.
//
// Name lookup: `\\.\X:` first asks for a device registered as "X:", then for
// the device that the DOS name X: points to (QueryDosDevice), so a drive keeps
// its device when its letter is redefined.

#include <cstdint>
#include <string_view>

#include "host/base/device_events.h"
#include "host/base/win_types.h"

namespace host {

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 1;
inline constexpr DWORD FILE_SHARE_WRITE = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// Internal holds the status while a request is outstanding.
inline constexpr std::uintptr_t STATUS_PENDING = 0x103;

struct OVERLAPPED {
    std::uintptr_t Internal = 0;      // final status (a Win32 error code) or STATUS_PENDING
    std::uintptr_t InternalHigh = 0;  // bytes returned
    DWORD Offset = 0;
    DWORD OffsetHigh = 0;
    HANDLE hEvent = nullptr;
};

// Opens the device `\\.\NAME` (the prefix may also be `\\?\`). Access, share
// mode and creation disposition are accepted and not enforced.
// INVALID_HANDLE_VALUE with GetLastError(): ERROR_INVALID_NAME for a name that
// is no device name, ERROR_FILE_NOT_FOUND when no live server has the device.
HANDLE CreateFile(std::string_view name, DWORD access, DWORD shareMode, void* security,
                  DWORD creation, DWORD flags, HANDLE templateFile);

// Sends `code` with `inSize` bytes of `in` and room for `outSize` bytes of
// answer. TRUE when the server answered success (*bytesReturned set); FALSE
// with GetLastError() = the server's status, ERROR_IO_PENDING (overlapped,
// answer still outstanding), ERROR_INVALID_HANDLE, or ERROR_BROKEN_PIPE when
// the server went away or broke the protocol.
BOOL DeviceIoControl(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* bytesReturned, OVERLAPPED* overlapped);

// Result of an overlapped request. With `wait` it blocks until completion;
// without, an outstanding request gives FALSE + ERROR_IO_INCOMPLETE.
BOOL GetOverlappedResult(HANDLE device, OVERLAPPED* overlapped, DWORD* bytesReturned, BOOL wait);

// Cancels every outstanding request of the handle: each completes with
// ERROR_OPERATION_ABORTED and its event is signalled. Later answers from the
// server for them are dropped.
BOOL CancelIo(HANDLE device);

}  // namespace host
