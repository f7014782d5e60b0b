#pragma once
// The requests the programs send to the virtual drive service and the exact
// byte layouts of their buffers. Both sides use these encoders and decoders:
// the programs to build requests and read answers, the drive service to check
// every buffer before it acts on it.
//
// Transport note: a pointer cannot cross a process boundary, so the data block
// of a SCSI_PASS_THROUGH_DIRECT request travels right after the 80-byte
// buffer in the request's input, and its DataBuffer field carries the block's
// offset (80) instead of an address.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/base/win_types.h"

namespace common {

using host::DWORD;
using Bytes = std::span<const std::uint8_t>;
// The bytes of a request or reply held in a string.
inline Bytes bytesOf(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

constexpr DWORD ctlCode(DWORD deviceType, DWORD function, DWORD method, DWORD access) {
    return deviceType << 16 | access << 14 | function << 2 | method;
}

inline constexpr DWORD IOCTL_SOLMOUNT_RESCAN = ctlCode(2, 0x020, 0, 0);
inline constexpr DWORD IOCTL_SOLMOUNT_WAIT_AUDIO = ctlCode(2, 0x021, 0, 0);
inline constexpr DWORD IOCTL_SOLMOUNT_READ_SECTOR = ctlCode(2, 0x024, 0, 0);
inline constexpr DWORD IOCTL_SOLMOUNT_AUDIO_PROGRESS = ctlCode(2, 0x025, 0, 0);
inline constexpr DWORD IOCTL_SOLMOUNT_RELEASE_WAITS = ctlCode(2, 0x026, 0, 0);
inline constexpr DWORD IOCTL_SOLMOUNT_CD_INFO = ctlCode(2, 0x027, 0, 0);
inline constexpr DWORD IOCTL_SCSI_GET_ADDRESS = 0x00041018;
inline constexpr DWORD IOCTL_SCSI_MINIPORT = 0x0004D008;
inline constexpr DWORD IOCTL_SCSI_PASS_THROUGH = 0x0004D004;
inline constexpr DWORD IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x0004D014;

inline constexpr DWORD SMP_RETURN_3F = 0x001B0506;
inline constexpr DWORD CD_INFO_DISC = 0xCD0B;
inline constexpr DWORD CD_INFO_TRACK = 0xCD0C;
inline constexpr std::uint16_t MP_AUDIO_PROGRESS = 0x55E1;
inline constexpr std::uint16_t MP_RELEASE_WAITS = 0x55E2;

inline constexpr const char* kWin95Device = "\\\\.\\solmount";
inline constexpr const char* kMiniportService = "tarnwickmp";
inline constexpr int kSlotCount = 24;

// --- SCSI address --------------------------------------------------------------

struct ScsiAddress {
    std::uint8_t portNumber = 0, pathId = 0, targetId = 0, lun = 0;
    bool operator==(const ScsiAddress&) const = default;
};
inline constexpr DWORD kScsiAddressSize = 8;  // Length (4) + the four bytes
std::array<std::uint8_t, 8> encodeScsiAddress(const ScsiAddress& address);
// nullopt unless exactly 8 bytes whose Length field is 8.
std::optional<ScsiAddress> decodeScsiAddress(Bytes bytes);
// Assignment slot of an NT drive: 8 x (PathId - 1) + TargetId; -1 outside 0..23.
int ntAssignmentSlot(const ScsiAddress& address);

// --- miniport rescan (IOCTL_SCSI_MINIPORT with SMP_RETURN_3F) --------------------

inline constexpr DWORD kMiniportInSize = 32;
inline constexpr DWORD kMiniportOutSize = 28;
struct MiniportRescan {
    std::uint8_t pathId = 0, targetId = 0;
    bool present = false;
};
std::array<std::uint8_t, 32> encodeMiniportRescan(const MiniportRescan& request);
// Checks size, HeaderLength 28, Timeout, ControlCode and Length 4.
std::optional<MiniportRescan> decodeMiniportRescan(Bytes bytes);

// --- Windows 95 CD requests -----------------------------------------------------

inline constexpr DWORD kCdRequestSize = 16;
inline constexpr DWORD kDiscInfoSize = 24;
inline constexpr DWORD kTrackInfoSize = 16;

struct CdInfoRequest {
    DWORD drive = 0;     // 0 for A:
    DWORD function = 0;  // CD_INFO_DISC or CD_INFO_TRACK
};
std::array<std::uint8_t, 16> encodeCdInfoRequest(const CdInfoRequest& request);
// Checks the function and that the length field fits it (24 / 16).
std::optional<CdInfoRequest> decodeCdInfoRequest(Bytes bytes);

struct Msf {
    std::uint8_t minute = 0, second = 0, frame = 0;
};
// (minute x 60 + second) x 75 + frame - 150.
long msfToLba(const Msf& msf);
Msf lbaToMsf(long lba);

struct DiscInfo {
    std::uint8_t firstTrack = 0, lastTrack = 0;
    Msf leadOut;
    DWORD lastSessionStart = 0;
};
// The 24-byte output block: with 0xFF at 18 as the builder places it before the request.
std::array<std::uint8_t, 24> discInfoRequestBlock();
void encodeDiscInfo(const DiscInfo& info, std::span<std::uint8_t, 24> block);
DiscInfo decodeDiscInfo(std::span<const std::uint8_t, 24> block);

struct TrackInfo {
    Msf start;
    std::uint8_t control = 0;
};
// The 16-byte output block with the track number (from 1) at 4, as the builder places it.
std::array<std::uint8_t, 16> trackInfoRequestBlock(DWORD track);
DWORD trackInfoRequestedTrack(std::span<const std::uint8_t, 16> block);
void encodeTrackInfo(const TrackInfo& info, std::span<std::uint8_t, 16> block);
TrackInfo decodeTrackInfo(std::span<const std::uint8_t, 16> block);

struct ReadSectorRequest {
    DWORD drive = 0;
    DWORD sector = 0;
    std::uint16_t sectorSize = 2048;  // 2048 cooked or 2352 raw
    bool audio = false;
};
std::array<std::uint8_t, 16> encodeReadSector(const ReadSectorRequest& request);
// Checks the sector size (2048 or 2352) and the audio flag (0 or 1).
std::optional<ReadSectorRequest> decodeReadSector(Bytes bytes);

// --- audio requests and position reports ----------------------------------------

inline constexpr DWORD kAudioRecordSize = 144;
inline constexpr size_t kTrackPathSize = 128;
enum AudioRequestType : DWORD { AudioPlay = 0, AudioStop = 1, AudioPause = 2, AudioResume = 3 };

struct AudioRequest {
    DWORD type = AudioPlay;
    DWORD tag = 0;
    std::string trackPath;  // at most 127 characters
    DWORD startFrame = 0;
};
// False when the path does not fit (127 characters and the NUL).
bool encodeAudioRequest(const AudioRequest& request, std::span<std::uint8_t, 144> record);
// nullopt when the record is not 144 bytes or its path has no terminating NUL.
// Any type is passed through: the player ignores types other than 0 to 3.
std::optional<AudioRequest> decodeAudioRequest(Bytes record);

inline constexpr DWORD kPositionReportSize = 12;
struct PositionReport {
    DWORD tag = 0;
    DWORD position = 0;  // CD frames; 0: the track has ended
    // 0, or with position 0 the Windows error code of why the track could not
    // be played (the 95 form's reserved field; bytes 56..59 of the NT block),
    // so the drive ends its audio status with a play error instead of
    // waiting for a report that never comes.
    DWORD error = 0;
};
std::array<std::uint8_t, 12> encodePositionReport(const PositionReport& report);
std::optional<PositionReport> decodePositionReport(Bytes bytes);

// --- Windows NT pass-through requests of the player -------------------------------

inline constexpr DWORD kPassThroughSize = 44;
inline constexpr DWORD kWaitBufferSize = 272;   // SCSI_PASS_THROUGH + filler + sense + 192 data
inline constexpr DWORD kWaitDataOffset = 80;
inline constexpr DWORD kWaitDataSize = 192;
inline constexpr DWORD kDirectBufferSize = 80;  // SCSI_PASS_THROUGH_DIRECT + filler + sense
inline constexpr DWORD kSenseOffset = 48;
inline constexpr std::uint8_t kSenseSize = 24;
inline constexpr std::uint8_t SCSIOP_READ_BUFFER = 0x3C;
inline constexpr std::uint8_t SCSIOP_WRITE_BUFFER = 0x3B;
inline constexpr std::uint8_t SCSI_IOCTL_DATA_OUT = 0;
inline constexpr std::uint8_t SCSI_IOCTL_DATA_IN = 1;

// The fields of SCSI_PASS_THROUGH(_DIRECT) that the requests set.
struct PassThrough {
    std::uint8_t pathId = 0, targetId = 0, lun = 0;
    std::uint8_t cdbLength = 10;
    std::uint8_t senseInfoLength = kSenseSize;
    std::uint8_t dataIn = SCSI_IOCTL_DATA_IN;
    DWORD dataTransferLength = 0;
    DWORD timeOutValue = 0;
    DWORD dataBufferOffset = 0;  // offset of the data (for DIRECT: see the transport note)
    DWORD senseInfoOffset = kSenseOffset;
    std::array<std::uint8_t, 16> cdb{};
};
void encodePassThrough(const PassThrough& header, std::span<std::uint8_t> buffer);
// nullopt when shorter than 44 bytes or the Length field is not 44.
std::optional<PassThrough> decodePassThrough(Bytes buffer);

// Poller i (0..4): READ BUFFER to TargetId 3 + i, 192 bytes in at offset 80.
std::array<std::uint8_t, 272> encodeAudioWait(int poller);
// The audio request in a completed wait's 192 data bytes; nullopt when byte 8
// is 0xFF (nothing pending) or the record is malformed.
std::optional<AudioRequest> decodeAudioWaitAnswer(Bytes data192);
// The drive service's answer data: "nothing pending" or a record at 48.
std::array<std::uint8_t, 192> nothingPendingAnswer();
std::array<std::uint8_t, 192> audioWaitAnswer(const AudioRequest& request);

// WRITE BUFFER requests (TargetId 1 progress, 60 bytes; TargetId 0 release,
// 48 bytes): the 80-byte buffer followed by the data block.
std::string encodePositionReportNt(const PositionReport& report);
std::string encodeReleaseWaitsNt();
struct WriteBufferRequest {
    PassThrough header;
    std::uint16_t code = 0;  // MP_AUDIO_PROGRESS or MP_RELEASE_WAITS
    PositionReport report;   // for MP_AUDIO_PROGRESS
};
// Checks the header, the CDB, the data length for the code and the block size.
std::optional<WriteBufferRequest> decodeWriteBuffer(Bytes input);

}  // namespace common
