// The Windows 95 path: CD requests through the drive service's \\.\solmount.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "builder/cd/cd_access.h"
#include "builder/cd/image_drives.h"
#include "common/driver_requests.h"
#include "host/drives/device.h"

namespace builder::cd {

namespace {

using host::DWORD;

// \\.\solmount (or the device of an image drive, image_drives.h) opened for overlapped requests, with an auto-reset event
// that starts signalled; closed when it goes out of scope.
class Win95Device {
public:
    explicit Win95Device(char letter)
        : m_device(host::CreateFile(Win95CdDevice(letter), 0, 0, nullptr, host::OPEN_EXISTING,
                                    host::FILE_FLAG_OVERLAPPED, nullptr)),
          m_event(host::CreateEvent(nullptr, 0, 1, nullptr)) {}
    ~Win95Device() {
        if (m_device != host::INVALID_HANDLE_VALUE) host::CloseHandle(m_device);
        host::CloseHandle(m_event);
    }
    Win95Device(const Win95Device&) = delete;
    Win95Device& operator=(const Win95Device&) = delete;
    bool isOpen() const { return m_device != host::INVALID_HANDLE_VALUE; }

    enum class Sent { Succeeded, Failed, Pending };

    // One request; a pending answer is waited for `waitMs`. True when it
    // succeeded and returned `*returned` bytes.
    bool call(DWORD code, const std::string& in, void* out, DWORD outSize, DWORD waitMs, DWORD* returned) {
        host::OVERLAPPED overlapped{};
        overlapped.hEvent = m_event;
        return finish(start(code, in, out, outSize, returned, &overlapped), &overlapped, waitMs, returned);
    }
    // Sends a request without waiting for its answer.
    Sent start(DWORD code, const std::string& in, void* out, DWORD outSize, DWORD* returned,
               host::OVERLAPPED* overlapped) {
        *returned = 0;
        if (!isOpen()) return Sent::Failed;
        if (host::DeviceIoControl(m_device, code, in.data(), static_cast<DWORD>(in.size()), out, outSize, returned,
                                  overlapped))
            return Sent::Succeeded;
        return host::GetLastError() == static_cast<DWORD>(host::ERROR_IO_PENDING) ? Sent::Pending : Sent::Failed;
    }
    // The outcome of a request start() sent: a pending one is waited for up to `waitMs`.
    bool finish(Sent sent, host::OVERLAPPED* overlapped, DWORD waitMs, DWORD* returned) {
        if (sent != Sent::Pending) return sent == Sent::Succeeded;
        return host::WaitForSingleObject(overlapped->hEvent, waitMs) == host::WAIT_OBJECT_0 &&
               host::GetOverlappedResult(m_device, overlapped, returned, 0);
    }

private:
    host::HANDLE m_device;
    host::HANDLE m_event;
};

// One request on a device opened for it alone.
bool request(char letter, DWORD code, const std::string& in, void* out, DWORD outSize, DWORD waitMs,
             DWORD* returned) {
    Win95Device device(letter);
    return device.call(code, in, out, outSize, waitMs, returned);
}

// The request, then the output block as placed before the request.
template <std::size_t N>
std::string cdInfoInput(DWORD drive, DWORD function, const std::array<std::uint8_t, N>& block) {
    auto head = common::encodeCdInfoRequest({drive, function});
    std::string in(head.begin(), head.end());
    in.append(block.begin(), block.end());
    return in;
}

std::optional<common::DiscInfo> discInfo(char letter) {
    const DWORD drive = static_cast<DWORD>(letter - 'A');
    auto block = common::discInfoRequestBlock();
    DWORD got = 0;
    if (!request(letter, common::IOCTL_SOLMOUNT_CD_INFO, cdInfoInput(drive, common::CD_INFO_DISC, block), block.data(),
                 common::kDiscInfoSize, host::INFINITE, &got) ||
        got != common::kDiscInfoSize)
        return std::nullopt;
    return common::decodeDiscInfo(block);
}

std::uint32_t toLba(const common::Msf& msf) { return static_cast<std::uint32_t>(common::msfToLba(msf)); }

}  // namespace

TocResult CdAccess::readTocWin95(char letter, DiscDescription& disc, int* tracksOnDisc) {
    const DWORD drive = static_cast<DWORD>(letter - 'A');
    auto info = discInfo(letter);
    if (!info) return TocResult::Failed;
    // The tracks run from first to last (a disc may start above track 1); a
    // CD-Extra disc, reported as first > last, counts from track 1 to first.
    const bool cdExtra = info->lastTrack < info->firstTrack;
    const int lowest = cdExtra ? 1 : std::max(1, static_cast<int>(info->firstTrack));
    const int count = cdExtra ? info->firstTrack : info->lastTrack - lowest + 1;
    if (tracksOnDisc) *tracksOnDisc = count;
    if (count > static_cast<int>(kMaxTracks)) return TocResult::TooManyTracks;
    disc.firstTrack = info->firstTrack;
    disc.lastTrack = info->lastTrack;
    disc.leadOut = toLba(info->leadOut);
    disc.trackCount = static_cast<std::uint16_t>(count);
    for (int i = 0; i < count; ++i) {
        auto block = common::trackInfoRequestBlock(static_cast<DWORD>(lowest + i));
        DWORD got = 0;
        if (!request(letter, common::IOCTL_SOLMOUNT_CD_INFO, cdInfoInput(drive, common::CD_INFO_TRACK, block), block.data(),
                     common::kTrackInfoSize, host::INFINITE, &got) ||
            got != common::kTrackInfoSize)
            return TocResult::Failed;
        auto track = common::decodeTrackInfo(block);
        disc.tracks[i].start = toLba(track.start);
        disc.tracks[i].type = track.control;
    }
    if (cdExtra) {
        // CD-Extra: the second answer gives the data session's length and start.
        auto again = discInfo(letter);
        if (!again) return TocResult::Failed;
        const std::uint32_t length = toLba(again->leadOut);
        const std::uint32_t start = again->lastSessionStart;
        unsigned char sector[2048];
        if (readSectorsWin95(letter, start + 16, 1, sector, ReadMode::Data)) {
            disc.trackCount = info->firstTrack;
            auto& last = disc.tracks[disc.trackCount - 1];
            last.type = 0x40;
            last.start = start;
            last.end = start + length;
            disc.leadOut = length + 300;
        }
    }
    return TocResult::Ok;
}

namespace {

// Sector requests kept in flight at once: each still waits up to a second and
// the sectors are taken strictly in order, but the drive service is never idle
// between two requests.
constexpr std::uint32_t kSectorsInFlight = 32;

struct SectorSlot {
    host::HANDLE event = host::CreateEvent(nullptr, 0, 0, nullptr);
    host::OVERLAPPED overlapped{};
    std::string input;
    std::array<unsigned char, 2352> data{};
    DWORD got = 0;
    Win95Device::Sent sent = Win95Device::Sent::Failed;
    ~SectorSlot() { host::CloseHandle(event); }
};

}  // namespace

bool CdAccess::readSectorsWin95(char letter, std::uint32_t lba, std::uint32_t count, unsigned char* buffer,
                                ReadMode mode) {
    const std::uint32_t size = sectorSize(mode);
    // A data track's system area is never requested; audio sectors there
    // (track 1 of an audio CD starts at LBA 0) are music and are read.
    auto requested = [&](std::uint32_t i) { return lba + i >= 16 || mode == ReadMode::Audio; };
    // One open for the whole call; the device is closed (cancelling what is
    // still in flight) before the slots' buffers go away.
    std::vector<SectorSlot> slots(std::min(count, kSectorsInFlight));
    Win95Device device(letter);
    auto issue = [&](std::uint32_t i) {
        SectorSlot& slot = slots[i % slots.size()];
        auto in = common::encodeReadSector({static_cast<DWORD>(letter - 'A'), lba + i,
                                            static_cast<std::uint16_t>(size), mode == ReadMode::Audio});
        slot.input.assign(in.begin(), in.end());
        slot.overlapped = {};
        slot.overlapped.hEvent = slot.event;
        slot.got = 0;
        slot.sent = device.start(common::IOCTL_SOLMOUNT_READ_SECTOR, slot.input, slot.data.data(), size,
                                     &slot.got, &slot.overlapped);
    };
    std::uint32_t issued = 0;
    for (std::uint32_t done = 0; done < count; ++done) {
        for (; issued < count && issued - done < slots.size(); ++issued)
            if (requested(issued)) issue(issued);
        unsigned char* out = buffer + std::size_t{done} * size;
        if (!requested(done)) {
            std::memset(out, 0, size);
            continue;
        }
        SectorSlot& slot = slots[done % slots.size()];
        if (!device.finish(slot.sent, &slot.overlapped, 1000, &slot.got) || slot.got != size) return false;
        std::memcpy(out, slot.data.data(), size);
    }
    return true;
}

}  // namespace builder::cd
