/*
 * Opens the drive service's driver and sends it position reports and the release of waits,
 * choosing the path by system kind. On the 95 kind requests go to the service's own device with
 * its own control codes, overlapped and waited for. On other kinds they go synchronously as SCSI
 * pass-through buffers to the miniport's port. openDriver is the first step of both other
 * functions. sendPositionReport uses a handle and an event its caller owns, while releaseWaits
 * opens, uses and closes its own.
 */
#include "player/driver_link.h"

#include "common/drive_discovery.h"
#include "host/base/device_events.h"
#include "host/registry/system.h"

namespace player {

using host::DWORD;

host::HANDLE openDriver(DWORD kind, bool overlapped) {
    if (kind == host::VER_PLATFORM_WIN32_WINDOWS)
        return host::CreateFile(common::kWin95Device, 0, 0, nullptr, host::OPEN_EXISTING,
                                overlapped ? host::FILE_FLAG_OVERLAPPED : 0, nullptr);
    // A negative port means no miniport was found; port 2, for example, gives the device name
    // "\\.\Scsi2:".
    const int port = common::FindMiniportPort();
    if (port < 0) return host::INVALID_HANDLE_VALUE;
    return host::CreateFile("\\\\.\\Scsi" + std::to_string(port) + ":", host::GENERIC_READ, host::FILE_SHARE_READ,
                            nullptr, host::OPEN_EXISTING, 0, nullptr);
}

bool sendPositionReport(DWORD kind, host::HANDLE driver, host::HANDLE event, const common::PositionReport& report) {
    DWORD got = 0;
    if (kind == host::VER_PLATFORM_WIN32_WINDOWS) {
        const auto bytes = common::encodePositionReport(report);
        host::OVERLAPPED overlapped;
        overlapped.hEvent = event;
        if (host::DeviceIoControl(driver, common::IOCTL_SOLMOUNT_AUDIO_PROGRESS, bytes.data(),
                                  static_cast<DWORD>(bytes.size()), nullptr, 0, &got, &overlapped))
            return true;
        // Any error other than a pending request counts as a refusal; a pending one is waited for
        // with no time limit.
        if (host::GetLastError() != static_cast<DWORD>(host::ERROR_IO_PENDING)) return false;
        return host::GetOverlappedResult(driver, &overlapped, &got, 1) != 0;
    }
    const std::string request = common::encodePositionReportNt(report);
    // The pass-through call is given an output buffer of kDirectBufferSize zero bytes, and only
    // its success is used.
    std::string out(common::kDirectBufferSize, '\0');
    return host::DeviceIoControl(driver, common::IOCTL_SCSI_PASS_THROUGH_DIRECT, request.data(),
                                 static_cast<DWORD>(request.size()), out.data(), common::kDirectBufferSize, &got,
                                 nullptr) != 0;
}

bool releaseWaits(DWORD kind) {
    // Only the 95 kind asks for an overlapped handle, matching the overlapped call below.
    const host::HANDLE driver = openDriver(kind, kind == host::VER_PLATFORM_WIN32_WINDOWS);
    if (driver == host::INVALID_HANDLE_VALUE) return false;
    DWORD got = 0;
    bool ok;
    if (kind == host::VER_PLATFORM_WIN32_WINDOWS) {
        // An auto-reset event, created signalled, used only for this one request and closed again.
        const host::HANDLE event = host::CreateEvent(nullptr, 0, 1, nullptr);
        host::OVERLAPPED overlapped;
        overlapped.hEvent = event;
        ok = host::DeviceIoControl(driver, common::IOCTL_SOLMOUNT_RELEASE_WAITS, nullptr, 0, nullptr, 0, &got,
                                   &overlapped) != 0;
        // A pending release is waited for without limit, so this returns only once the driver has
        // finished it or failed.
        if (!ok && host::GetLastError() == static_cast<DWORD>(host::ERROR_IO_PENDING))
            ok = host::GetOverlappedResult(driver, &overlapped, &got, 1) != 0;
        host::CloseHandle(event);
    } else {
        const std::string request = common::encodeReleaseWaitsNt();
        std::string out(common::kDirectBufferSize, '\0');
        ok = host::DeviceIoControl(driver, common::IOCTL_SCSI_PASS_THROUGH_DIRECT, request.data(),
                                   static_cast<DWORD>(request.size()), out.data(), common::kDirectBufferSize, &got,
                                   nullptr) != 0;
    }
    // The handle is closed on both paths, whether or not the request succeeded.
    host::CloseHandle(driver);
    return ok;
}

}  // namespace player
