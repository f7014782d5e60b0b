#pragma once
// The player's requests to the drive service, by system kind: opening the
// driver device, the waits for audio requests, position reports and the
// release of the waits. All buffers come from common/driver_requests.h.

#include <string>

#include "common/driver_requests.h"
#include "host/drives/device.h"

namespace player {

// Opens the driver as the player does: on the 95 kind `\\.\solmount`
// (overlapped when asked), on NT the miniport's SCSI port `\\.\ScsiN:`
// (never overlapped). INVALID_HANDLE_VALUE when it cannot be opened.
host::HANDLE openDriver(host::DWORD kind, bool overlapped);

// Sends one position report and waits for the driver to take it: on 95
// IOCTL_SOLMOUNT_AUDIO_PROGRESS, overlapped with `event` (a pending report is
// waited for without limit); on NT the WRITE BUFFER to target 1 with
// MP_AUDIO_PROGRESS. True when the driver accepted it.
bool sendPositionReport(host::DWORD kind, host::HANDLE driver, host::HANDLE event, const common::PositionReport& report);

// The shutdown's release of every wait (95: IOCTL_SOLMOUNT_RELEASE_WAITS on a
// fresh handle, waited for; NT: WRITE BUFFER MP_RELEASE_WAITS to target 0).
// False when the driver cannot be opened or refuses.
bool releaseWaits(host::DWORD kind);

}  // namespace player
