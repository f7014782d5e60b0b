#pragma once
// The image builder's Windows 95 CD requests, served for source CD-ROM
// drives of the drive map (a Linux optical drive or a disc image):
// IOCTL_SOLMOUNT_CD_INFO and IOCTL_SOLMOUNT_READ_SECTOR.
//
// Transport: the CD_INFO output block also carries input (the track number,
// the 0xFF marker); since no buffer is shared across processes the block
// travels after the 16-byte request in the input, and the answer is the whole
// block. A disc information request may also come without it.
//
// A CD-Extra disc (audio tracks, then a data track opening a later session)
// is reported as the builder expects it: first track = the data track's
// number, last = one less, and in place of the lead-out the data session's
// length L (so the data track runs from the last session's start S to
// S + L, the disc's lead-out), with S at bytes 20 to 23.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/drives/cd_drive.h"
#include "host/base/win_types.h"

namespace common {

struct CdAnswer {
    host::LONG status = host::ERROR_SUCCESS;
    std::string output;
};

class CdRequests {
public:
    // IOCTL_SOLMOUNT_CD_INFO. ERROR_INVALID_PARAMETER for a malformed
    // request or a track the disc lacks; ERROR_INVALID_DRIVE or
    // ERROR_NOT_READY from the drive.
    CdAnswer cdInfo(const std::string& input, host::DWORD capacity);
    // IOCTL_SOLMOUNT_READ_SECTOR: exactly one sector, or the drive's error.
    CdAnswer readSector(const std::string& input, host::DWORD capacity);

private:
    std::shared_ptr<host::cd::CdDrive> drive(host::DWORD number, host::LONG* error);
    std::mutex m_mutex;
    // Per drive letter: the raw target it was opened from, and the drive.
    std::map<char, std::pair<std::string, std::shared_ptr<host::cd::CdDrive>>> m_drives;
};

}  // namespace common
