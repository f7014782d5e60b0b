/*
 * Serves a source CD-ROM drive's device from a CdDrive and gives programs the client side of that
 * device. CdDeviceServer::create registers the letter with a DeviceServer whose handler calls
 * handle, and handle checks the request code before it obtains the drive through drive(). drive()
 * holds m_mutex while it reopens the drive when the drive map's raw target for the letter changes.
 * The answer functions validate the input buffer and output capacity, read TOC or sectors, and
 * complete the call exactly once with a status and bytes. Free encoders and decoders convert
 * between Toc and RAW_READ_INFO, the SCSI TOC and CDROM_TOC byte layouts. The client helpers open
 * `\\.\X:`, read a TOC with IOCTL_CDROM_READ_TOC and read sectors with IOCTL_HOST_READ_FILE.
 */
#include "host/drives/cd_drive_device.h"

#include <algorithm>
#include <cstring>

#include "host/drives/drives.h"
#include "host/ipc/wire.h"

namespace host::cd {

namespace {

constexpr DWORD IOCTL_SCSI_GET_ADDRESS = 0x00041018;
constexpr DWORD IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x0004D014;
constexpr std::size_t kDirectBufferSize = 80;  // SCSI_PASS_THROUGH_DIRECT, filler and sense
// The value the Length field in the first two bytes of the pass-through buffer must hold.
constexpr std::size_t kPassThroughLength = 44;
constexpr std::uint8_t kDataIn = 1;
// The track number of the lead-out descriptor in both TOC layouts.
constexpr std::uint8_t kLeadOut = 0xAA;

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

void putBe32(std::string& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<char>(v >> 24);
    out[at + 1] = static_cast<char>(v >> 16);
    out[at + 2] = static_cast<char>(v >> 8);
    out[at + 3] = static_cast<char>(v);
}

void putAddress(std::string& out, std::size_t at, std::uint32_t lba, bool msf) {
    if (!msf) return putBe32(out, at, lba);
    // MSF counts from the 150-frame (two-second) lead-in offset with 75 frames a second and 4500 a
    // minute. LBA 16 becomes 166, which is 0:02:16, stored as bytes 00 00 02 10.
    std::uint32_t a = lba + 150;
    putBe32(out, at, (a / 4500) << 16 | (a / 75 % 60) << 8 | (a % 75));
}

}  // namespace

std::array<std::uint8_t, 16> encodeRawReadInfo(const RawReadInfo& info) {
    std::array<std::uint8_t, 16> b{};
    // The 64-bit disk offset is stored little-endian as low word, then high word, followed by the
    // count and the mode.
    wire::storeLe32(&b[0], static_cast<std::uint32_t>(info.diskOffset));
    wire::storeLe32(&b[4], static_cast<std::uint32_t>(info.diskOffset >> 32));
    wire::storeLe32(&b[8], info.sectorCount);
    wire::storeLe32(&b[12], info.trackMode);
    return b;
}

std::optional<RawReadInfo> decodeRawReadInfo(std::span<const std::uint8_t> b) {
    if (b.size() != kRawReadInfoSize) return std::nullopt;
    RawReadInfo info{std::uint64_t{wire::loadLe32(&b[4])} << 32 | wire::loadLe32(&b[0]), wire::loadLe32(&b[8]),
                     wire::loadLe32(&b[12])};
    // CDDA (2) is the highest known TrackModeType.
    if (info.trackMode > CDDA) return std::nullopt;
    return info;
}

std::string encodeScsiToc(const Toc& toc, bool msf) {
    const std::size_t descriptors = toc.tracks.size() + 1;
    std::string out(4 + 8 * descriptors, '\0');
    // The length counts the bytes after itself. Two tracks give three descriptors and 28 bytes, so
    // the length is 26 (0x001A).
    out[0] = static_cast<char>((out.size() - 2) >> 8);
    out[1] = static_cast<char>((out.size() - 2) & 0xFF);
    out[2] = static_cast<char>(toc.firstTrack);
    out[3] = static_cast<char>(toc.lastTrack);
    for (std::size_t i = 0; i < descriptors; ++i) {
        const bool leadOut = i == toc.tracks.size();
        const std::size_t at = 4 + 8 * i;
        // The lead-out descriptor takes ADR and control from the last track, or TocTrack defaults
        // (ADR 1, control 0) when there are no tracks.
        const TocTrack last = toc.tracks.empty() ? TocTrack{} : toc.tracks.back();
        const TocTrack& t = leadOut ? last : toc.tracks[i];
        out[at + 1] = static_cast<char>((t.adr & 0x0F) << 4 | (t.control & 0x0F));
        out[at + 2] = static_cast<char>(leadOut ? kLeadOut : t.number);
        putAddress(out, at + 4, leadOut ? toc.leadOutLba : t.startLba, msf);
    }
    return out;
}

std::unique_ptr<CdDeviceServer> CdDeviceServer::create(char letter, LONG* error) {
    return create(letter, nullptr, error);
}

std::unique_ptr<CdDeviceServer> CdDeviceServer::create(char letter, std::shared_ptr<CdDrive> drive, LONG* error) {
    std::unique_ptr<CdDeviceServer> self(new CdDeviceServer(letter, std::move(drive)));
    // Only a drive handed in is fixed; otherwise m_drive starts null and drive() opens it from the
    // drive map.
    self->m_fixedDrive = self->m_drive != nullptr;
    CdDeviceServer* raw = self.get();
    // The handler captures the raw pointer because `self` is moved out to the caller.
    self->m_server = DeviceServer::create(std::string(1, letter) + ":",
                                          [raw](const std::shared_ptr<DeviceCall>& call) { raw->handle(call); }, error);
    if (!self->m_server) return nullptr;
    return self;
}

std::shared_ptr<CdDrive> CdDeviceServer::drive(LONG* error) {
    std::lock_guard lock(m_mutex);
    if (!m_fixedDrive) {
        // Another image put into the drive is a disc change: open the new one.
        const auto target = Drives::rawTarget(m_letter);
        const std::string now = target ? target->string() : std::string();
        // The target string is compared with the one m_drive was opened on, so putting another
        // image into the letter drops the old drive.
        if (now != m_target) m_drive.reset();
        if (!m_drive) {
            m_drive = CdDrive::openLetter(m_letter, error);
            // The target is recorded only on success, so a failed open leaves m_drive null and the
            // next request tries again.
            m_target = m_drive ? now : std::string();
        }
    }
    // A null drive never comes back with ERROR_SUCCESS. The shared_ptr lets a request keep using
    // its drive while a disc change resets m_drive.
    if (!m_drive && error && *error == ERROR_SUCCESS) *error = ERROR_NOT_READY;
    return m_drive;
}

namespace {

// The drive's TOC; a failure completes the call with its error.
bool readTocOrFail(DeviceCall& call, CdDrive& drive, Toc& toc) {
    if (LONG rc = drive.readToc(&toc); rc != ERROR_SUCCESS) {
        call.complete(rc);
        return false;
    }
    return true;
}

// READ TOC through SCSI_PASS_THROUGH_DIRECT; the answer is the buffer and the data.
void answerPassThrough(DeviceCall& call, CdDrive& drive) {
    const std::string& in = call.input();
    // Input must hold the 80-byte buffer whose Length field is 44.
    if (in.size() < kDirectBufferSize || wire::loadLe16(bytes(in)) != kPassThroughLength) {
        call.complete(ERROR_INVALID_PARAMETER);
        return;
    }
    const std::uint8_t* b = bytes(in);
    const std::uint8_t* cdb = b + 28;
    const DWORD wanted = wire::loadLe32(b + 12);
    // CdbLength 10, opcode READ TOC, DataIn, format 0 in CDB byte 2, a DataTransferLength that
    // fits 16 bits, and room for the buffer plus that many data bytes.
    if (b[6] != 10 || cdb[0] != SCSIOP_READ_TOC || b[8] != kDataIn || (cdb[2] & 0x0F) != 0 || wanted > 0xFFFF ||
        call.outputCapacity() < kDirectBufferSize + wanted) {
        call.complete(ERROR_INVALID_PARAMETER);
        return;
    }
    Toc toc;
    if (!readTocOrFail(call, drive, toc)) return;
    // Bit 1 of CDB byte 1 selects MSF addresses.
    std::string data = encodeScsiToc(toc, (cdb[1] & 0x02) != 0);
    const DWORD allocation = static_cast<DWORD>(cdb[7]) << 8 | cdb[8];
    // The data is cut to the smallest of its size, the CDB allocation length (bytes 7-8,
    // big-endian) and DataTransferLength. A 28-byte TOC with an allocation of 12 delivers 12
    // bytes, and DataTransferLength is set to 12.
    data.resize(std::min<std::size_t>({data.size(), allocation, wanted}));
    std::string out = in.substr(0, kDirectBufferSize);
    out[2] = 0;  // ScsiStatus: good
    wire::storeLe32(reinterpret_cast<unsigned char*>(out.data()) + 12, static_cast<std::uint32_t>(data.size()));
    call.complete(ERROR_SUCCESS, out + data);
}

void answerReadFile(DeviceCall& call, CdDrive& drive) {
    const std::string& in = call.input();
    const DWORD length = call.outputCapacity();
    // The read size is the output capacity: whole sectors, at most kMaxReadFileBytes.
    if (in.size() != 8 || length % 2048 != 0 || length > kMaxReadFileBytes) {
        call.complete(ERROR_INVALID_PARAMETER);
        return;
    }
    const std::uint64_t offset = std::uint64_t{wire::loadLe32(bytes(in) + 4)} << 32 | wire::loadLe32(bytes(in));
    // The offset must be sector-aligned and its sector number must fit the 32-bit LBA the drive
    // takes.
    if (offset % 2048 != 0 || offset / 2048 > 0xFFFFFFFFu) {
        call.complete(ERROR_INVALID_PARAMETER);
        return;
    }
    Toc toc;
    if (!readTocOrFail(call, drive, toc)) return;
    const std::uint64_t first = offset / 2048;
    // Reads stop at the lead-out. Offset 0x1000 (sector 2) with 8192 bytes and lead-out 4 reads
    // sectors 2-3, 4096 bytes; a start at or past the lead-out succeeds with no bytes.
    const std::uint64_t end = std::min<std::uint64_t>(toc.leadOutLba, first + length / 2048);
    std::string out(end > first ? (end - first) * 2048 : 0, '\0');
    if (end > first) {
        const LONG rc = drive.readCookedRun(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - first),
                                            reinterpret_cast<unsigned char*>(out.data()));
        if (rc != ERROR_SUCCESS) {
            call.complete(rc);
            return;
        }
    }
    call.complete(ERROR_SUCCESS, out);
}

void answerRawRead(DeviceCall& call, CdDrive& drive) {
    auto info = decodeRawReadInfo({bytes(call.input()), call.input().size()});
    // YellowMode2 is refused, and the count is 1 to 222 sectors (524288 / 2352). The count is
    // checked before the capacity so the product cannot wrap.
    if (!info || info->trackMode == YellowMode2 || info->diskOffset % 2048 != 0 || info->sectorCount == 0 ||
        info->sectorCount > kMaxReadFileBytes / kRawSectorBytes ||
        call.outputCapacity() < info->sectorCount * kRawSectorBytes || info->diskOffset / 2048 > 0xFFFFFFFFu) {
        call.complete(ERROR_INVALID_PARAMETER);
        return;
    }
    const RawMode mode = info->trackMode == CDDA ? RawMode::Cdda : RawMode::XaForm2;
    std::string out(info->sectorCount * kRawSectorBytes, '\0');
    // Sectors are read one at a time; the first failure completes the call with its error and
    // nothing is delivered.
    for (DWORD i = 0; i < info->sectorCount; ++i) {
        auto lba = static_cast<std::uint32_t>(info->diskOffset / 2048 + i);
        auto* dest = reinterpret_cast<unsigned char*>(out.data()) + std::size_t{i} * kRawSectorBytes;
        if (LONG rc = drive.readRaw(lba, mode, dest); rc != ERROR_SUCCESS) {
            call.complete(rc);
            return;
        }
    }
    call.complete(ERROR_SUCCESS, out);
}

}  // namespace

void CdDeviceServer::handle(const std::shared_ptr<DeviceCall>& call) {
    if (call->code() == IOCTL_SCSI_GET_ADDRESS) {
        // SCSI_ADDRESS is Length, PortNumber, PathId, TargetId, Lun; the drive is not opened for
        // this request. Letter G gives TargetId 6.
        if (!call->input().empty() || call->outputCapacity() < 8) return void(call->complete(ERROR_INVALID_PARAMETER));
        std::string address(8, '\0');
        address[0] = 8;
        address[4] = static_cast<char>(kSourceCdPort);
        address[6] = static_cast<char>(m_letter - 'A');
        return void(call->complete(ERROR_SUCCESS, address));
    }
    // Unknown codes fail before the drive is opened.
    if (call->code() != IOCTL_SCSI_PASS_THROUGH_DIRECT && call->code() != IOCTL_HOST_READ_FILE &&
        call->code() != IOCTL_CDROM_RAW_READ)
        return void(call->complete(ERROR_INVALID_FUNCTION));
    LONG error = ERROR_SUCCESS;
    auto source = drive(&error);
    if (!source) return void(call->complete(error));
    if (call->code() == IOCTL_SCSI_PASS_THROUGH_DIRECT) answerPassThrough(*call, *source);
    else if (call->code() == IOCTL_HOST_READ_FILE) answerReadFile(*call, *source);
    else answerRawRead(*call, *source);
}

std::vector<std::unique_ptr<CdDeviceServer>> serveSourceCdDrives(const std::string& skip,
                                                                 std::vector<std::string>* log) {
    std::vector<std::unique_ptr<CdDeviceServer>> servers;
    for (const auto& entry : Drives::list()) {
        // Only CD-ROM entries with a raw target count; `skip` is a string of letters to leave out.
        if (entry.type != DRIVE_CDROM || !entry.raw || skip.find(entry.letter) != std::string::npos) continue;
        LONG error = ERROR_SUCCESS;
        auto server = CdDeviceServer::create(entry.letter, &error);
        if (server) servers.push_back(std::move(server));
        else if (log) log->push_back(std::string("cannot serve source CD drive ") + entry.letter + ": (error " +
                                     std::to_string(error) + ")");
    }
    return servers;
}

std::optional<Toc> decodeCdromToc(std::span<const std::uint8_t> b) {
    if (b.size() < 4) return std::nullopt;
    const std::size_t length = std::size_t{b[0]} << 8 | b[1];
    // The length counts bytes after the two length bytes; after the first and last track bytes the
    // rest must be whole 8-byte entries.
    if (length < 2 || b.size() < length + 2 || (length - 2) % 8 != 0) return std::nullopt;
    Toc toc;
    toc.firstTrack = b[2];
    toc.lastTrack = b[3];
    for (std::size_t at = 4; at < length + 2; at += 8) {
        // MSF becomes frames, less the 150 lead-in frames, floored at 0: 00:02:00 is 150 frames,
        // LBA 0.
        const std::uint32_t frames = (std::uint32_t{b[at + 5]} * 60 + b[at + 6]) * 75 + b[at + 7];
        const std::uint32_t lba = frames >= 150 ? frames - 150 : 0;
        // The lead-out ends decoding; entries after it are ignored.
        if (b[at + 2] == kLeadOut) {
            toc.leadOutLba = lba;
            return toc;
        }
        // Every decoded track is put in session 1.
        toc.tracks.push_back({b[at + 2], static_cast<std::uint8_t>(b[at + 1] & 0x0F),
                              static_cast<std::uint8_t>(b[at + 1] >> 4), lba, 1});
    }
    return std::nullopt;
}

namespace {

// The device of a drive, opened for reading; closed with the object.
struct DeviceHandle {
    explicit DeviceHandle(char letter)
        : handle(CreateFile(std::string("\\\\.\\") + letter + ":", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr)) {}
    ~DeviceHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;
    HANDLE handle;
};

}  // namespace

namespace {

std::optional<Toc> tocOf(HANDLE device, LONG* error) {
    // Room for the 4-byte header and 100 entries, 99 tracks plus the lead-out.
    std::vector<std::uint8_t> answer(4 + 8 * 100);
    DWORD got = 0;
    if (!DeviceIoControl(device, IOCTL_CDROM_READ_TOC, nullptr, 0, answer.data(), static_cast<DWORD>(answer.size()),
                         &got, nullptr)) {
        const auto status = static_cast<LONG>(GetLastError());
        // ERROR_UNRECOGNIZED_VOLUME from the device is passed on; every other failure becomes
        // ERROR_NOT_READY.
        return *error = status == ERROR_UNRECOGNIZED_VOLUME ? status : ERROR_NOT_READY, std::nullopt;
    }
    auto toc = decodeCdromToc({answer.data(), got});
    if (!toc) *error = ERROR_NOT_READY;
    return toc;
}

}  // namespace

std::optional<Toc> readDeviceToc(char letter, LONG* error) {
    DeviceHandle device(letter);
    if (device.handle == INVALID_HANDLE_VALUE) return *error = ERROR_NOT_READY, std::nullopt;
    return tocOf(device.handle, error);
}

std::optional<iso9660::PrimaryVolume> readDeviceVolume(char letter, LONG* error) {
    DeviceHandle device(letter);
    if (device.handle == INVALID_HANDLE_VALUE) return *error = ERROR_NOT_READY, std::nullopt;
    const auto toc = tocOf(device.handle, error);
    if (!toc) return std::nullopt;
    // The volume is looked for on the first data track only.
    const auto track = std::find_if(toc->tracks.begin(), toc->tracks.end(), [](const TocTrack& t) { return t.isData(); });
    if (track == toc->tracks.end()) return *error = ERROR_UNRECOGNIZED_VOLUME, std::nullopt;
    std::string message;
    auto volume = iso9660::readTrackVolume(
        [&](std::uint32_t lba, unsigned char* out) {
            DWORD read = 0;
            // A sector read counts only when the whole kSectorSize bytes arrive through the same
            // handle.
            return ReadFileAt(device.handle, std::uint64_t{lba} * iso9660::kSectorSize, out, iso9660::kSectorSize,
                              &read) &&
                   read == iso9660::kSectorSize;
        },
        track->startLba, &message);
    if (!volume) *error = ERROR_UNRECOGNIZED_VOLUME;
    return volume;
}

BOOL ReadFileAt(HANDLE device, std::uint64_t offset, void* buffer, DWORD length, DWORD* bytesRead) {
    DWORD total = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (total < length) {
        // Each request asks for at most kMaxReadFileBytes, carrying its absolute byte offset as 8
        // little-endian bytes. One MiB becomes two 512 KiB requests.
        const DWORD chunk = std::min<DWORD>(length - total, kMaxReadFileBytes);
        unsigned char in[8];
        wire::storeLe32(in, static_cast<std::uint32_t>(offset + total));
        wire::storeLe32(in + 4, static_cast<std::uint32_t>((offset + total) >> 32));
        DWORD got = 0;
        if (!DeviceIoControl(device, IOCTL_HOST_READ_FILE, in, sizeof in, out + total, chunk, &got, nullptr)) {
            if (bytesRead) *bytesRead = total;
            return 0;
        }
        total += got;
        // A short answer means the disc ended, so the loop stops and still reports success with
        // the bytes so far.
        if (got < chunk) break;
    }
    if (bytesRead) *bytesRead = total;
    return 1;
}

}  // namespace host::cd
