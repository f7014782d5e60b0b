#pragma once
// CD-ROM access of the image builder: the table of contents, sector reads in
// the three read modes, track ends, waiting for a disc and testing audio
// reads, on both system paths.
//
// Windows 95 path: every request goes to the drive service's `\\.\solmount`
// (IOCTL_SOLMOUNT_CD_INFO, IOCTL_SOLMOUNT_READ_SECTOR) with the drive number.
// Because no buffer is shared between processes, the CD_INFO output block
// (which carries the track number and the 0xFF marker in) travels after the
// 16-byte request in the input. Windows NT path: the drive's own device
// `\\.\G:` (IOCTL_SCSI_GET_ADDRESS, SCSI pass-through READ TOC, ReadFile,
// IOCTL_CDROM_RAW_READ).
//
// Decisions where the rules leave a gap:
//  - A disc of more than 70 tracks does not fit the track table: ReadToc
//    fails with TocResult::TooManyTracks and touches no entry past 70.
//  - NT, CD-Extra: the data track's end is the lead-out of the table of
//    contents (the Windows 95 path gets it from the driver's second answer).
//  - FindTrackEnd's binary search runs in signed arithmetic, so a track
//    whose first sector is unreadable at LBA 0 ends instead of looping.
//  - WaitForDisc reads sector 16 of the first data track when sector 16 of
//    the disc is audio (a CD-Extra disc), since a drive never reads an audio
//    sector as data.

#include <cstdint>
#include <optional>

#include "builder/cd/cd_ports.h"
#include "builder/cd/disc_description.h"
#include "host/win/message_box.h"

namespace builder::cd {

enum class ReadMode { Data = 1, Audio = 2, RawData = 4 };
// Bytes per sector of a read mode: 2048 for Data, else 2352.
std::uint32_t sectorSize(ReadMode mode);

enum class TocResult { Ok, Failed, TooManyTracks };

class CdAccess {
public:
    CdAccess(host::MessageBoxPort& messages, Clock& clock) : m_messages(messages), m_clock(clock) {}

    // True on the Windows NT path. Asks the system once; a failed query shows
    // message 142 and is repeated at the next call (the Windows 95 path is
    // taken meanwhile).
    bool IsNt();

    // Fills the track count, first and last track, lead-out and the track
    // entries (start, control byte as type; ends of every track but the
    // last zero) of `disc` from the drive's table of contents. Entries past
    // the track count are left as they were. *tracksOnDisc (when given)
    // receives the disc's track count, also when there are too many.
    TocResult ReadToc(char letter, DiscDescription& disc, int* tracksOnDisc = nullptr);

    // Reads `count` (at most 65535) sectors from `lba` in `mode` into
    // `buffer` (count x sectorSize(mode) bytes). False at the first sector
    // that cannot be read; the buffer's rest is left as it was.
    bool ReadSectors(char letter, std::uint32_t lba, std::uint32_t count, unsigned char* buffer, ReadMode mode);

    // The end to record for a track from `start` whose end is `end`.
    std::uint32_t FindTrackEnd(char letter, std::uint32_t start, std::uint32_t end, ReadMode mode);

    // True when sector 16 of the disc can be read (at once for an Audio CD),
    // retrying once a second up to 60 more times, then settling 10 seconds
    // when a retry was needed.
    bool WaitForDisc(const DiscDescription& disc);

    // True when the audio sector can be read, retrying once a second up to
    // 15 more times.
    bool TestDigitalRead(char letter, std::uint32_t lba);

    host::MessageBoxPort& messages() { return m_messages; }

private:
    TocResult readTocWin95(char letter, DiscDescription& disc, int* tracksOnDisc);
    TocResult readTocNt(char letter, DiscDescription& disc, int* tracksOnDisc);
    bool readSectorsWin95(char letter, std::uint32_t lba, std::uint32_t count, unsigned char* buffer, ReadMode mode);
    bool readSectorsNt(char letter, std::uint32_t lba, std::uint32_t count, unsigned char* buffer, ReadMode mode);
    bool readOne(char letter, std::uint32_t lba, ReadMode mode);

    host::MessageBoxPort& m_messages;
    Clock& m_clock;
    std::optional<bool> m_isNt;
};

}  // namespace builder::cd
