#pragma once
// Disc images: cue sheets with their binary files, and plain images of
// 2048-byte sectors (.iso, a device node), read sector by sector at disc
// addresses.
//
// Design: parsing and layout are separate steps. parseCueSheet() turns the
// text into files, tracks and index points, validating every line (a bad line
// is an error naming it; nothing is guessed). loadCueSheet() then resolves
// each FILE beside the cue sheet, case-insensitively and by its base name only
// (a cue sheet never reaches outside its own folder), and lays the disc out
// as a list of extents: runs of disc sectors that come from one file at one
// sector size, or are generated silence (PREGAP, POSTGAP). Every read goes
// through that list, so a track may span files (INDEX 00 in the previous
// FILE) and a file may hold several tracks of different sector sizes.
//
// Sessions: "REM SESSION nn" before a track starts a new session. A cue sheet
// stores no gap between sessions, but a real multisession disc has one (the
// lead-out of the previous session, 6750 sectors, and the lead-in of the next,
// 4500), so the layout puts an unreadable gap of kSessionGap sectors there and
// later sessions keep the addresses a drive reports for them.
//
// Damaged discs: a sidecar file named like the image plus ".damaged"
// (DISC.cue.damaged) lists unreadable sectors, one "LBA" or "FIRST-LAST"
// (inclusive, decimal) per line, '#' starting a comment. Reads of those
// sectors fail with ERROR_CRC, as a scratched disc does.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/win_types.h"

namespace host::cd {

enum class TrackMode { Audio, Mode1_2048, Mode1_2352, Mode2_2336, Mode2_2352 };

// Bytes per sector of the mode as stored in the image.
std::uint32_t storedSectorSize(TrackMode mode);
bool isDataMode(TrackMode mode);
// "AUDIO", "MODE1/2048", ... as written in a cue sheet.
std::string_view trackModeName(TrackMode mode);

inline constexpr std::uint32_t kFramesPerSecond = 75;
inline constexpr std::uint32_t kMaxTracks = 99;
inline constexpr std::uint32_t kSessionGap = 6750 + 4500;

struct CueFile {
    std::string name;             // as written in the cue sheet
    std::filesystem::path path;   // resolved file (after loadCueSheet)
    std::uint64_t size = 0;       // its size in bytes (after loadCueSheet)
};

struct CueIndex {
    int number = 0;           // 0..99
    std::size_t file = 0;     // index into CueSheet::files
    std::uint32_t frame = 0;  // position inside that file, in sectors
};

struct CueTrack {
    int number = 0;  // 1..99
    TrackMode mode = TrackMode::Audio;
    std::vector<CueIndex> indexes;  // in order; always holds INDEX 01
    std::uint32_t pregap = 0;       // PREGAP sectors (generated, not in a file)
    std::uint32_t postgap = 0;      // POSTGAP sectors (generated)
    bool digitalCopyPermitted = false, fourChannel = false, preEmphasis = false;
    std::string isrc;
    int session = 1;  // from "REM SESSION nn" (1 when the sheet names none)
    // Layout (after loadCueSheet), in disc addresses (LBA, 0 = 00:02:00):
    std::uint32_t pregapLba = 0;  // first sector of the track, pregap included
    std::uint32_t startLba = 0;   // INDEX 01
    std::uint32_t endLba = 0;     // one past the last sector
};

// A run of disc sectors with one source.
struct CueExtent {
    std::uint32_t lba = 0;
    std::uint32_t count = 0;
    std::size_t track = 0;       // index into CueSheet::tracks
    bool generated = false;      // zero sectors (pregap/postgap)
    std::size_t file = 0;
    std::uint64_t byteOffset = 0;  // of the first sector in the file
    bool gap = false;              // between sessions: no sectors at all
};

struct CueSheet {
    std::string catalog;  // 13 digits or empty
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;
    std::vector<CueExtent> extents;  // after loadCueSheet, in disc order
    std::uint32_t leadoutLba = 0;    // after loadCueSheet
};

// An inclusive range of unreadable sectors.
struct DamagedRange {
    std::uint32_t first = 0, last = 0;
};

// Parses the text of a damaged-range sidecar. nullopt with *error naming the
// line for anything but blank lines, comments, "LBA" and "FIRST-LAST" with
// FIRST <= LAST.
struct CueError;
std::optional<std::vector<DamagedRange>> parseDamagedRanges(std::string_view text, CueError* error);

struct CueError {
    int line = 0;  // 1-based line of the cue sheet, 0 when the error is not a line's
    std::string message;
};

// Parses cue-sheet text (no file access). nullopt with *error naming the line.
std::optional<CueSheet> parseCueSheet(std::string_view text, CueError* error);
// Reads and parses `cuePath`, resolves its FILEs and lays out the disc.
// Errors: unreadable or oversized cue sheet, a FILE that is missing, shorter
// than its INDEX points, or leaves a track without sectors.
std::optional<CueSheet> loadCueSheet(const std::filesystem::path& cuePath, CueError* error);

enum class SectorFormat {
    UserData,  // 2048 bytes of a data sector (2324 for Mode 2 Form 2), 2352 of audio
    Raw,       // the whole 2352-byte sector: as stored, or for MODE1/2048 images
               // made up with sync, header, EDC and parity as a drive returns it
};

class CdImage {
public:
    // Opens a cue sheet (by extension .cue, any case), else a plain image of
    // 2048-byte sectors or a raw .bin of 2352-byte Mode 1 sectors (recognised
    // by its sync pattern), or a CD device node. A damaged-range sidecar
    // beside it is read too. nullptr with *error naming the file and the fault
    // (also for a malformed sidecar).
    static std::unique_ptr<CdImage> open(const std::filesystem::path& path, std::string* error);
    ~CdImage();
    CdImage(const CdImage&) = delete;
    CdImage& operator=(const CdImage&) = delete;

    const CueSheet& layout() const { return m_sheet; }
    std::uint32_t sectorCount() const { return m_sheet.leadoutLba; }
    // The track holding disc address `lba`, or nullptr past the end.
    const CueTrack* trackAt(std::uint32_t lba) const;
    const CueTrack* firstDataTrack() const;
    const std::vector<DamagedRange>& damagedRanges() const { return m_damaged; }
    // True when `lba` lies in a damaged range.
    bool isDamaged(std::uint32_t lba) const;

    // Reads the sector at `lba` into `out`; *bytes is set to the count
    // stored. ERROR_SECTOR_NOT_FOUND past the end, ERROR_INSUFFICIENT_BUFFER,
    // ERROR_NOT_SUPPORTED (raw read of a MODE2/2336 image), ERROR_CRC for a
    // sector of a damaged range, ERROR_GEN_FAILURE for a read error or a
    // short file. Sectors of the gap between sessions are not found.
    LONG readSector(std::uint32_t lba, SectorFormat format, unsigned char* out, std::size_t outSize,
                    std::size_t* bytes) const;

    // Reads `count` sectors of 2048 user-data bytes from `lba` with one read
    // when they all lie in one stored run of a Mode 1 track and none is
    // damaged; ERROR_NOT_SUPPORTED when they do not (read them one by one),
    // ERROR_GEN_FAILURE for a read error or a short file.
    LONG readUserDataRun(std::uint32_t lba, std::uint32_t count, unsigned char* out) const;

private:
    CdImage() = default;
    const CueExtent* extentAt(std::uint32_t lba) const;
    bool loadDamaged(const std::filesystem::path& imagePath, std::string* error);
    LONG readSynthesisedRaw(const CueExtent& extent, std::uint32_t lba, unsigned char* out, std::size_t outSize,
                            std::size_t* bytes) const;
    CueSheet m_sheet;
    std::vector<DamagedRange> m_damaged;  // sorted, merged
    std::vector<int> m_fds;  // one per CueFile
};

}  // namespace host::cd
