#pragma once
// A source CD-ROM drive: the table of contents and sector reads of the disc
// in it, whatever holds the disc.
//
// Design: one interface, two backends chosen at open time by what the drive
// map's raw target is: a Linux optical drive (a block or character device
// node, read through the kernel's CD-ROM ioctls and SG_IO) or a disc image
// (cue/bin, ISO; see host/drives/cd_image.h) attached as a drive. Every caller -- the
// NT view of `\\.\G:`, the drive service's Windows 95 requests, the ISO 9660
// file access of `G:\` -- reads through this interface, so a damaged image
// behaves like a damaged disc everywhere.
//
// Reads behave as a drive's do: a cooked (2048-byte) read of an audio sector
// fails, a CD-DA read of a data sector fails, a raw read returns the whole
// 2352-byte sector. Implementations are safe to call from several threads.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/base/win_types.h"

namespace host::cd {

struct TocTrack {
    std::uint8_t number = 0;   // 1..99
    std::uint8_t control = 0;  // the four control bits (4 = data, 0 = audio)
    std::uint8_t adr = 1;      // the ADR field (1: position data)
    std::uint32_t startLba = 0;
    std::uint8_t session = 1;
    bool isData() const { return (control & 0x4) != 0; }
};

// The table of contents as a drive reports it: every track of every session
// and the disc's lead-out (the start of the last session's lead-out).
struct Toc {
    std::uint8_t firstTrack = 0, lastTrack = 0;
    std::uint32_t leadOutLba = 0;
    std::vector<TocTrack> tracks;
    // Start of the first track of the last session (0 for a one-session disc).
    std::uint32_t lastSessionStart = 0;
    std::uint8_t sessionCount() const { return tracks.empty() ? 0 : tracks.back().session; }
};

enum class RawMode {
    Cdda,     // an audio sector, 2352 bytes of samples
    XaForm2,  // a data sector as a whole: sync, header, subheader, data, EDC/ECC
};

class CdDrive {
public:
    virtual ~CdDrive() = default;

    // Opens an image file or a Linux CD device node. nullptr with *error
    // naming the path and the fault.
    static std::unique_ptr<CdDrive> open(const std::filesystem::path& imageOrDevice, std::string* error);
    // Opens the source drive of a drive letter (its `x::` raw target).
    // nullptr with *error: ERROR_INVALID_DRIVE (no such letter, or one
    // without a raw target), ERROR_NOT_READY (the image or device cannot be
    // opened; *message says why).
    static std::unique_ptr<CdDrive> openLetter(char letter, LONG* error, std::string* message = nullptr);

    // ERROR_SUCCESS and the table of contents, or ERROR_NOT_READY (no disc).
    virtual LONG readToc(Toc* toc) = 0;
    // 2048 bytes of user data of a data sector. ERROR_SECTOR_NOT_FOUND
    // (outside the disc), ERROR_INVALID_FUNCTION (an audio sector), ERROR_CRC
    // (unreadable), ERROR_NOT_READY.
    virtual LONG readCooked(std::uint32_t lba, unsigned char* out2048) = 0;
    // `count` sectors as readCooked reads them, into count x 2048 bytes; the
    // first failure ends it with that sector's error. Backends read a run in
    // one piece where they can.
    virtual LONG readCookedRun(std::uint32_t lba, std::uint32_t count, unsigned char* out);
    // A whole 2352-byte sector. Cdda needs an audio sector and XaForm2 a data
    // sector, else ERROR_INVALID_FUNCTION; other failures as readCooked.
    virtual LONG readRaw(std::uint32_t lba, RawMode mode, unsigned char* out2352) = 0;
    // The image path or device node, for messages.
    virtual std::string describe() const = 0;
};

// The image backend directly (also used by tests and benchmarks).
std::unique_ptr<CdDrive> openImageDrive(const std::filesystem::path& image, std::string* error);
// The Linux optical-drive backend (defined in cd_drive_linux.cpp).
std::unique_ptr<CdDrive> openLinuxDrive(const std::filesystem::path& device, std::string* error);

}  // namespace host::cd
