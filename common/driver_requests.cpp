/*
 * Packs and checks the fixed little-endian byte layouts exchanged between the programs and the
 * drive service. Each encoder fills a zeroed array with fields at fixed offsets. Each decoder
 * checks the size and the length or code fields and returns nullopt on any mismatch. On NT, the
 * player sends encodeAudioWait as a READ BUFFER poll; the service answers with
 * nothingPendingAnswer or audioWaitAnswer, which decodeAudioWaitAnswer reads. Progress reports and
 * releases travel as WRITE BUFFER blocks built by writeBuffer and checked by decodeWriteBuffer.
 */
#include "common/driver_requests.h"

#include <algorithm>
#include <cstring>

#include "host/ipc/wire.h"

namespace common {

using host::wire::loadLe16;
using host::wire::loadLe32;
using host::wire::storeLe16;
using host::wire::storeLe32;

// These pin the ctlCode results. For example, ctlCode(2, 0x20, 0, 0) = 2 << 16 | 0x20 << 2 =
// 0x20000 | 0x80 = 0x00020080.
static_assert(IOCTL_SOLMOUNT_RESCAN == 0x00020080);
static_assert(IOCTL_SOLMOUNT_WAIT_AUDIO == 0x00020084);
static_assert(IOCTL_SOLMOUNT_READ_SECTOR == 0x00020090);
static_assert(IOCTL_SOLMOUNT_AUDIO_PROGRESS == 0x00020094);
static_assert(IOCTL_SOLMOUNT_RELEASE_WAITS == 0x00020098);
static_assert(IOCTL_SOLMOUNT_CD_INFO == 0x0002009C);

namespace {

// Encoders write these values into headers and decoders check them. The wait data is 192 bytes,
// and the record at 48 runs 144 bytes to its end (48 + 144 = 192).
constexpr DWORD kMiniportHeaderLength = 28;
constexpr DWORD kMiniportTimeout = 10000;
constexpr DWORD kMiniportDataLength = 4;
constexpr DWORD kAudioWaitTimeout = 106200;
constexpr DWORD kWriteBufferTimeout = 5;
constexpr DWORD kProgressDataSize = 60;
constexpr DWORD kReleaseDataSize = 48;
constexpr size_t kNothingPendingByte = 8;
constexpr size_t kWaitRecordOffset = 48;

}  // namespace

std::array<std::uint8_t, 8> encodeScsiAddress(const ScsiAddress& a) {
    std::array<std::uint8_t, 8> b{};
    storeLe32(b.data(), kScsiAddressSize);
    b[4] = a.portNumber;
    b[5] = a.pathId;
    b[6] = a.targetId;
    b[7] = a.lun;
    return b;
}

// Both the buffer size and the embedded Length field must be 8.
std::optional<ScsiAddress> decodeScsiAddress(Bytes b) {
    if (b.size() != kScsiAddressSize || loadLe32(b.data()) != kScsiAddressSize) return std::nullopt;
    return ScsiAddress{b[4], b[5], b[6], b[7]};
}

// PathId is promoted to int, so pathId 0 gives a negative slot, not a wrap. Examples: path 1
// target 2 gives slot 2; path 4 target 0 gives 24, which returns -1.
int ntAssignmentSlot(const ScsiAddress& a) {
    int slot = 8 * (a.pathId - 1) + a.targetId;
    return slot >= 0 && slot < kSlotCount ? slot : -1;
}

// The header length 28 sits at 0 and the timeout at 12. The control code is at 16, the return code
// 0 at 20 and the data length 4 at 24. Path, target and flag fill bytes 28..30, and byte 31 stays
// zero.
std::array<std::uint8_t, 32> encodeMiniportRescan(const MiniportRescan& r) {
    std::array<std::uint8_t, 32> b{};
    storeLe32(&b[0], kMiniportHeaderLength);
    // Signature (4..11) stays zero.
    storeLe32(&b[12], kMiniportTimeout);
    storeLe32(&b[16], SMP_RETURN_3F);
    storeLe32(&b[20], 0);
    storeLe32(&b[24], kMiniportDataLength);
    b[28] = r.pathId;
    b[29] = r.targetId;
    b[30] = r.present ? 1 : 0;
    return b;
}

std::optional<MiniportRescan> decodeMiniportRescan(Bytes b) {
    if (b.size() != kMiniportInSize || loadLe32(&b[0]) != kMiniportHeaderLength ||
        loadLe32(&b[16]) != SMP_RETURN_3F || loadLe32(&b[24]) != kMiniportDataLength)
        return std::nullopt;
    // Any nonzero flag byte counts as present.
    return MiniportRescan{b[28], b[29], b[30] != 0};
}

std::array<std::uint8_t, 16> encodeCdInfoRequest(const CdInfoRequest& r) {
    std::array<std::uint8_t, 16> b{};
    storeLe32(&b[0], r.drive);
    storeLe32(&b[4], r.function);
    // The length field states the expected output block size: 24 for CD_INFO_DISC and 16 for any
    // other function.
    storeLe16(&b[12], static_cast<std::uint16_t>(r.function == CD_INFO_DISC ? kDiscInfoSize : kTrackInfoSize));
    return b;
}

// Only CD_INFO_DISC with 24 or CD_INFO_TRACK with 16 passes; any other function is refused.
std::optional<CdInfoRequest> decodeCdInfoRequest(Bytes b) {
    if (b.size() != kCdRequestSize) return std::nullopt;
    CdInfoRequest r{loadLe32(&b[0]), loadLe32(&b[4])};
    DWORD length = loadLe16(&b[12]);
    if (r.function == CD_INFO_DISC && length == kDiscInfoSize) return r;
    if (r.function == CD_INFO_TRACK && length == kTrackInfoSize) return r;
    return std::nullopt;
}

// LBA 0 is MSF 00:02:00: (0 × 60 + 2) × 75 + 0 − 150 = 0.
long msfToLba(const Msf& m) { return (m.minute * 60L + m.second) * 75L + m.frame - 150L; }

// Frames below -150 clamp to 00:00:00, and minutes cap at 255 to fit a byte. Example: lba 4500
// gives 4650 frames, which is 1 minute, 62 % 60 = 2 seconds and 0 frames, so 01:02:00.
Msf lbaToMsf(long lba) {
    long frames = std::max(0L, lba + 150);
    return Msf{static_cast<std::uint8_t>(std::min(255L, frames / (60 * 75))),
               static_cast<std::uint8_t>(frames / 75 % 60), static_cast<std::uint8_t>(frames % 75)};
}

std::array<std::uint8_t, 24> discInfoRequestBlock() {
    std::array<std::uint8_t, 24> b{};
    b[18] = 0xFF;
    return b;
}

// Only the listed bytes are written, so the 0xFF at 18 set by discInfoRequestBlock survives. The
// MSF is stored frame, second, minute, the reverse of the struct.
void encodeDiscInfo(const DiscInfo& info, std::span<std::uint8_t, 24> b) {
    b[4] = info.firstTrack;
    b[8] = info.lastTrack;
    b[12] = info.leadOut.frame;
    b[13] = info.leadOut.second;
    b[14] = info.leadOut.minute;
    storeLe32(&b[20], info.lastSessionStart);
}

// The MSF is read back in the same reversed order, minute from 14 and frame from 12.
DiscInfo decodeDiscInfo(std::span<const std::uint8_t, 24> b) {
    return DiscInfo{b[4], b[8], Msf{b[14], b[13], b[12]}, loadLe32(&b[20])};
}

std::array<std::uint8_t, 16> trackInfoRequestBlock(DWORD track) {
    std::array<std::uint8_t, 16> b{};
    storeLe32(&b[4], track);
    return b;
}

DWORD trackInfoRequestedTrack(std::span<const std::uint8_t, 16> b) { return loadLe32(&b[4]); }

// The track number at 4 set by trackInfoRequestBlock is left in place. The start is written
// frame-first at 8..10.
void encodeTrackInfo(const TrackInfo& info, std::span<std::uint8_t, 16> b) {
    b[8] = info.start.frame;
    b[9] = info.start.second;
    b[10] = info.start.minute;
    b[12] = info.control;
}

TrackInfo decodeTrackInfo(std::span<const std::uint8_t, 16> b) {
    return TrackInfo{Msf{b[10], b[9], b[8]}, b[12]};
}

// Drive goes at 0, sector at 4, sector size at 12 and the audio flag at 14.
std::array<std::uint8_t, 16> encodeReadSector(const ReadSectorRequest& r) {
    std::array<std::uint8_t, 16> b{};
    storeLe32(&b[0], r.drive);
    storeLe32(&b[4], r.sector);
    storeLe16(&b[12], r.sectorSize);
    storeLe16(&b[14], r.audio ? 1 : 0);
    return b;
}

std::optional<ReadSectorRequest> decodeReadSector(Bytes b) {
    if (b.size() != kCdRequestSize) return std::nullopt;
    ReadSectorRequest r{loadLe32(&b[0]), loadLe32(&b[4]), loadLe16(&b[12]), loadLe16(&b[14]) == 1};
    // The audio field must be exactly 0 or 1, so other nonzero values are refused rather than read
    // as true.
    if ((r.sectorSize != 2048 && r.sectorSize != 2352) || loadLe16(&b[14]) > 1) return std::nullopt;
    return r;
}

bool encodeAudioRequest(const AudioRequest& r, std::span<std::uint8_t, 144> b) {
    // The path needs room for its NUL within 128 bytes. An embedded NUL is refused because
    // decoding stops at the first one.
    if (r.trackPath.size() >= kTrackPathSize || r.trackPath.find('\0') != std::string::npos) return false;
    // Zeroing supplies the path's terminating NUL and clears the unused path bytes.
    std::fill(b.begin(), b.end(), 0);
    storeLe32(&b[0], r.type);
    storeLe32(&b[4], r.tag);
    std::memcpy(&b[8], r.trackPath.data(), r.trackPath.size());
    storeLe32(&b[136], r.startFrame);
    return true;
}

std::optional<AudioRequest> decodeAudioRequest(Bytes b) {
    if (b.size() != kAudioRecordSize) return std::nullopt;
    auto path = b.subspan(8, kTrackPathSize);
    // The string ends at the first NUL, and the bytes after it are ignored.
    auto nul = std::find(path.begin(), path.end(), 0);
    if (nul == path.end()) return std::nullopt;
    return AudioRequest{loadLe32(&b[0]), loadLe32(&b[4]), std::string(path.begin(), nul), loadLe32(&b[136])};
}

std::array<std::uint8_t, 12> encodePositionReport(const PositionReport& r) {
    std::array<std::uint8_t, 12> b{};
    storeLe32(&b[0], r.tag);
    storeLe32(&b[4], r.position);
    storeLe32(&b[8], r.error);
    return b;
}

std::optional<PositionReport> decodePositionReport(Bytes b) {
    if (b.size() != kPositionReportSize) return std::nullopt;
    return PositionReport{loadLe32(&b[0]), loadLe32(&b[4]), loadLe32(&b[8])};
}

// The buffer must hold at least 44 bytes; only bytes 0..43 are written, and bytes 9..11 are left
// as they were.
void encodePassThrough(const PassThrough& h, std::span<std::uint8_t> b) {
    storeLe16(&b[0], static_cast<std::uint16_t>(kPassThroughSize));
    b[2] = 0;  // ScsiStatus
    b[3] = h.pathId;
    b[4] = h.targetId;
    b[5] = h.lun;
    b[6] = h.cdbLength;
    b[7] = h.senseInfoLength;
    b[8] = h.dataIn;
    storeLe32(&b[12], h.dataTransferLength);
    storeLe32(&b[16], h.timeOutValue);
    storeLe32(&b[20], h.dataBufferOffset);
    storeLe32(&b[24], h.senseInfoOffset);
    std::copy(h.cdb.begin(), h.cdb.end(), b.begin() + 28);
}

// ScsiStatus at 2 is not read, and the CDB is taken as all 16 bytes at 28..43.
std::optional<PassThrough> decodePassThrough(Bytes b) {
    if (b.size() < kPassThroughSize || loadLe16(&b[0]) != kPassThroughSize) return std::nullopt;
    PassThrough h;
    h.pathId = b[3];
    h.targetId = b[4];
    h.lun = b[5];
    h.cdbLength = b[6];
    h.senseInfoLength = b[7];
    h.dataIn = b[8];
    h.dataTransferLength = loadLe32(&b[12]);
    h.timeOutValue = loadLe32(&b[16]);
    h.dataBufferOffset = loadLe32(&b[20]);
    h.senseInfoOffset = loadLe32(&b[24]);
    std::copy(b.begin() + 28, b.begin() + 44, h.cdb.begin());
    return h;
}

namespace {

// Fields not set here keep the PassThrough defaults: lun 0, CDB length 10, and sense of 24 bytes
// at 48.
PassThrough bufferCommand(std::uint8_t opcode, std::uint8_t target, std::uint8_t dataIn, DWORD length,
                          DWORD timeout, DWORD dataOffset) {
    PassThrough h;
    h.targetId = target;
    h.dataIn = dataIn;
    h.dataTransferLength = length;
    h.timeOutValue = timeout;
    h.dataBufferOffset = dataOffset;
    h.cdb[0] = opcode;
    h.cdb[1] = 1;
    return h;
}

// The result is the 80-byte header followed by the data block, with DataBuffer holding the offset
// 80. The report fills data bytes 48..59, so it needs a block of at least 60 bytes.
std::string writeBuffer(std::uint8_t target, DWORD length, std::uint16_t code, const PositionReport* report) {
    std::string out(kDirectBufferSize + length, '\0');
    auto* b = reinterpret_cast<std::uint8_t*>(out.data());
    encodePassThrough(bufferCommand(SCSIOP_WRITE_BUFFER, target, SCSI_IOCTL_DATA_OUT, length,
                                    kWriteBufferTimeout, kDirectBufferSize),
                      std::span<std::uint8_t>(b, kDirectBufferSize));
    std::uint8_t* data = b + kDirectBufferSize;
    storeLe16(&data[8], code);
    if (report) {
        storeLe32(&data[48], report->tag);
        storeLe32(&data[52], report->position);
        storeLe32(&data[56], report->error);
    }
    return out;
}

}  // namespace

// Poller 0..4 addresses target 3..7. The 192 data bytes follow at 80, ending exactly at 272.
std::array<std::uint8_t, 272> encodeAudioWait(int poller) {
    std::array<std::uint8_t, 272> b{};
    encodePassThrough(bufferCommand(SCSIOP_READ_BUFFER, static_cast<std::uint8_t>(3 + poller), SCSI_IOCTL_DATA_IN,
                                    kWaitDataSize, kAudioWaitTimeout, kWaitDataOffset),
                      b);
    return b;
}

std::optional<AudioRequest> decodeAudioWaitAnswer(Bytes data) {
    // The block must be exactly 192 bytes, and 0xFF at byte 8 means nothing is pending.
    if (data.size() != kWaitDataSize || data[kNothingPendingByte] == 0xFF) return std::nullopt;
    return decodeAudioRequest(data.subspan(kWaitRecordOffset, kAudioRecordSize));
}

std::array<std::uint8_t, 192> nothingPendingAnswer() {
    std::array<std::uint8_t, 192> b{};
    b[kNothingPendingByte] = 0xFF;
    return b;
}

std::array<std::uint8_t, 192> audioWaitAnswer(const AudioRequest& request) {
    std::array<std::uint8_t, 192> b{};
    // Byte 8 stays zero here, so decodeAudioWaitAnswer treats the record at 48 as a pending
    // request.
    encodeAudioRequest(request, std::span<std::uint8_t, 144>(&b[kWaitRecordOffset], kAudioRecordSize));
    return b;
}

// Target 1 with 60 data bytes gives a 140-byte request.
std::string encodePositionReportNt(const PositionReport& report) {
    return writeBuffer(1, kProgressDataSize, MP_AUDIO_PROGRESS, &report);
}

// Target 0 with 48 data bytes and no report gives a 128-byte request.
std::string encodeReleaseWaitsNt() { return writeBuffer(0, kReleaseDataSize, MP_RELEASE_WAITS, nullptr); }

std::optional<WriteBufferRequest> decodeWriteBuffer(Bytes in) {
    auto h = decodePassThrough(in);
    // The request must be a WRITE BUFFER going out, with its data at offset 80, and the input must
    // be exactly 80 plus the transfer length. It needs at least 10 data bytes so the code at 8..9
    // can be read.
    if (!h || in.size() < kDirectBufferSize || h->cdb[0] != SCSIOP_WRITE_BUFFER ||
        h->dataIn != SCSI_IOCTL_DATA_OUT || h->dataBufferOffset != kDirectBufferSize ||
        in.size() != kDirectBufferSize + h->dataTransferLength || h->dataTransferLength < 10)
        return std::nullopt;
    const std::uint8_t* data = in.data() + kDirectBufferSize;
    WriteBufferRequest r{*h, loadLe16(&data[8]), {}};
    // Each code must come with its own length, 60 for progress or 48 for release; the report is
    // read only for progress.
    if (r.code == MP_AUDIO_PROGRESS && h->dataTransferLength == kProgressDataSize) {
        r.report = PositionReport{loadLe32(&data[48]), loadLe32(&data[52]), loadLe32(&data[56])};
        return r;
    }
    if (r.code == MP_RELEASE_WAITS && h->dataTransferLength == kReleaseDataSize) return r;
    return std::nullopt;
}

}  // namespace common
