// The Windows NT path: the drive's own device \\.\G:.

#include <array>
#include <cstring>
#include <string>

#include "builder/cd/cd_access.h"
#include "common/driver_requests.h"
#include "host/drives/cd_drive_device.h"
#include "host/drives/device.h"
#include "host/ipc/wire.h"

namespace builder::cd {

namespace {

using host::DWORD;

// The buffer holds a 4-byte header plus 100 descriptors of 8 bytes each; the parse reads toc[4 + 8
// * i] up to i = 99, whose last byte is 803.
constexpr DWORD kTocBufferSize = 804;
constexpr std::uint8_t kLeadOutTrack = 0xAA;

host::HANDLE openDrive(char letter, DWORD share) {
    const std::string name = std::string("\\\\.\\") + letter + ":";
    return host::CreateFile(name, host::GENERIC_READ, share, nullptr, host::OPEN_EXISTING, 0, nullptr);
}

// IOCTL_SCSI_GET_ADDRESS, then READ TOC through SCSI_PASS_THROUGH_DIRECT.
bool readTocData(char letter, std::array<std::uint8_t, kTocBufferSize>& toc) {
    host::HANDLE drive = openDrive(letter, host::FILE_SHARE_READ);
    if (drive == host::INVALID_HANDLE_VALUE) return false;
    std::array<std::uint8_t, 8> addressBytes{};
    DWORD got = 0;
    // The SCSI address (path, target, LUN) fills the pass-through header. If the query or its
    // decoding fails, no READ TOC is sent and the result is false.
    bool ok = host::DeviceIoControl(drive, common::IOCTL_SCSI_GET_ADDRESS, nullptr, 0, addressBytes.data(), 8, &got,
                                    nullptr) != 0;
    auto address = ok ? common::decodeScsiAddress(addressBytes) : std::nullopt;
    if (address) {
        common::PassThrough h;
        h.pathId = address->pathId;
        h.targetId = address->targetId;
        h.lun = address->lun;
        h.dataIn = common::SCSI_IOCTL_DATA_IN;
        h.dataTransferLength = kTocBufferSize;
        h.timeOutValue = 2;
        // The data follows the fixed-size header in the same buffer, which is why out is larger by
        // that size and the copy starts at that offset.
        h.dataBufferOffset = common::kDirectBufferSize;
        // Standard READ TOC layout: byte 1 carries the LUN in its top three bits (LUN x 32), byte
        // 6 asks for descriptors from track 1 on, and bytes 7-8 hold the allocation length
        // big-endian.
        h.cdb = {host::cd::SCSIOP_READ_TOC, static_cast<std::uint8_t>(address->lun * 32), 0, 0, 0, 0, 1, 0x03, 0x18, 0};
        std::array<std::uint8_t, common::kDirectBufferSize> in{};
        common::encodePassThrough(h, in);
        std::string out(common::kDirectBufferSize + kTocBufferSize, '\0');
        ok = host::DeviceIoControl(drive, common::IOCTL_SCSI_PASS_THROUGH_DIRECT, in.data(), in.size(), out.data(),
                                   static_cast<DWORD>(out.size()), &got, nullptr) != 0 &&
             got >= common::kDirectBufferSize + 4;
        // Bytes past the drive's answer read as zero.
        toc.fill(0);
        if (ok) std::memcpy(toc.data(), out.data() + common::kDirectBufferSize, got - common::kDirectBufferSize);
    }
    host::CloseHandle(drive);
    return ok && address;
}

// Bytes 4-7 of a descriptor hold its address big-endian; the top byte is masked off.
std::uint32_t address24(const std::uint8_t* d) { return host::wire::loadBe32(d + 4) & 0xFFFFFF; }
// Byte 1 of a descriptor has ADR in the high nibble and control in the low one; after the swap,
// the control nibble is the type's high nibble.
std::uint8_t swapNibbles(std::uint8_t b) { return static_cast<std::uint8_t>(b << 4 | b >> 4); }

}  // namespace

TocResult CdAccess::readTocNt(char letter, DiscDescription& disc, int* tracksOnDisc) {
    std::array<std::uint8_t, kTocBufferSize> toc{};
    if (!readTocData(letter, toc)) return TocResult::Failed;
    // Header bytes 2 and 3 are the first and last track numbers, so tracks 4 and 5 give a count of
    // 2. The count reaches *tracksOnDisc before the limit check, so a 75-track disc still reports
    // 75; a last track below the first fails.
    const int first = toc[2], last = toc[3];
    const int count = last - first + 1;
    if (tracksOnDisc) *tracksOnDisc = count;
    if (count > static_cast<int>(kMaxTracks)) return TocResult::TooManyTracks;
    if (count < 0) return TocResult::Failed;
    disc.firstTrack = static_cast<std::uint8_t>(first);
    disc.lastTrack = static_cast<std::uint8_t>(last);
    disc.trackCount = static_cast<std::uint16_t>(count);
    std::size_t tracks = 0;
    // Descriptors are stored by position, not by track number, so tracks 4 and 5 land in entries 0
    // and 1. The walk stops at the lead-out; without one, leadOut keeps its old value.
    for (std::size_t i = 0; i < 100; ++i) {
        const std::uint8_t* d = &toc[4 + 8 * i];
        if (d[2] == kLeadOutTrack) {
            disc.leadOut = address24(d);
            break;
        }
        if (tracks < kMaxTracks) {
            disc.tracks[tracks].start = address24(d);
            disc.tracks[tracks].type = swapNibbles(d[1]);
        }
        ++tracks;
    }
    // CD-Extra: audio tracks, then one data track; reported as first > last,
    // the data track ending at the lead-out.
    bool cdExtra = count >= 2 && isDataControl(disc.tracks[count - 1].type);
    // Every track before the last must be audio. cdExtra was set only when count >= 2, so
    // tracks[count - 1] is never read for a smaller count.
    for (int i = 0; cdExtra && i < count - 1; ++i) cdExtra = !isDataControl(disc.tracks[i].type);
    if (cdExtra) {
        // With three tracks, first 1 and last 3 become first 3 and last 2.
        disc.firstTrack = disc.lastTrack;
        disc.lastTrack = static_cast<std::uint8_t>(disc.lastTrack - 1);
        disc.tracks[count - 1].end = disc.leadOut;
    }
    return TocResult::Ok;
}

bool CdAccess::readSectorsNt(char letter, std::uint32_t lba, std::uint32_t count, unsigned char* buffer, ReadMode mode) {
    if (mode == ReadMode::Data) {
        host::HANDLE drive = openDrive(letter, host::FILE_SHARE_READ);
        if (drive == host::INVALID_HANDLE_VALUE) return false;
        DWORD got = 0;
        // count is at most 65535, so count x 2048 still fits a DWORD. The byte offset is widened
        // to 64 bits because lba x 2048 can pass 32 bits, and a short read fails.
        const DWORD want = count * 2048;
        bool ok = host::cd::ReadFileAt(drive, std::uint64_t{lba} * 2048, buffer, want, &got) && got == want;
        host::CloseHandle(drive);
        return ok;
    }
    host::HANDLE drive = openDrive(letter, host::FILE_SHARE_READ | host::FILE_SHARE_WRITE);
    if (drive == host::INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    std::array<std::uint8_t, 2352> sector{};
    // One sector per request, each tried up to three times, CDDA for Audio and XA Form 2 for
    // RawData, with the raw-read offset given in 2048-byte units. The loop stops at the first
    // sector that fails all three attempts.
    for (std::uint32_t i = 0; ok && i < count; ++i) {
        auto info = host::cd::encodeRawReadInfo(
            {std::uint64_t{lba + i} * 2048, 1, mode == ReadMode::Audio ? host::cd::CDDA : host::cd::XAForm2});
        ok = false;
        for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
            DWORD got = 0;
            ok = host::DeviceIoControl(drive, host::cd::IOCTL_CDROM_RAW_READ, info.data(), info.size(), sector.data(),
                                       2352, &got, nullptr) &&
                 got == 2352;
        }
        if (ok) std::memcpy(buffer + std::size_t{i} * 2352, sector.data(), 2352);
    }
    host::CloseHandle(drive);
    return ok;
}

}  // namespace builder::cd
