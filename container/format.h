#pragma once
// The container file's structures: the 512-byte header in its single-track
// and multi-track forms, the 70-entry track table, Red Book address packing,
// disc kinds and track types. Encoding writes every field at its fixed offset
// (little-endian, unused bytes zero); decoding reads them back and checks only
// what the structure itself can tell. File-level checks (sizes, offsets,
// indexes) belong to the reader.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "container/result.h"

namespace container {

inline constexpr std::size_t kHeaderBytes = 512;
inline constexpr std::size_t kContainerTestBytes = 152;  // what the container test reads
inline constexpr std::size_t kMagicOffset = 140;
inline constexpr std::size_t kMagicBytes = 12;
inline constexpr std::string_view kMagic = "TWK V1.0";
inline constexpr std::size_t kDescriptionBytes = 128;
inline constexpr std::size_t kTrackNameBytes = 128;

inline constexpr std::uint32_t kSectorBytes = 2048;
inline constexpr std::uint32_t kRawSectorBytes = 2352;
inline constexpr std::uint32_t kSectorsPerBlock = 16;
inline constexpr std::uint32_t kBlockBytes = kSectorsPerBlock * kSectorBytes;        // 32768
inline constexpr std::uint32_t kRawBlockBytes = kSectorsPerBlock * kRawSectorBytes;  // 37632
inline constexpr std::uint32_t kFirstStoredSector = 16;
inline constexpr std::uint32_t kAbsentBlock = 0xFFFFFFFF;  // index entry after an early stop
// The most sectors a disc can hold: its addresses run to 99:59:74, so no
// track may end beyond 100 minutes of 75 sectors a second. Every sector
// number read from a file is checked against it.
inline constexpr std::uint32_t kMaxDiscSectors = 100 * 60 * 75;

inline constexpr std::size_t kTrackCount = 70;
inline constexpr std::size_t kTrackEntryBytes = 137;
inline constexpr std::size_t kTrackTableOffset = 512;
inline constexpr std::size_t kTrackTableBytes = kTrackCount * kTrackEntryBytes;  // 9590
inline constexpr std::size_t kMultiDataOffset = kTrackTableOffset + kTrackTableBytes;  // 10102

// Format word at offset 0.
inline constexpr std::uint16_t kFormatPlain = 0;
inline constexpr std::uint16_t kFormatCompressed = 1;
inline constexpr std::uint16_t kFormatMultiTrack = 5;

// Disc kinds (u16 at offset 2 of the multi-track header).
inline constexpr std::uint16_t kDiscSingleData = 0;
inline constexpr std::uint16_t kDiscMixed = 1;
inline constexpr std::uint16_t kDiscAudio = 2;
inline constexpr std::uint16_t kDiscMultisession = 3;
inline constexpr std::uint16_t kDiscCdi = 4;
inline constexpr std::uint16_t kDiscCdiBridge = 5;
inline constexpr std::uint16_t kDiscCdExtra = 6;
inline constexpr std::uint16_t kDiscUnknown = 255;

enum class TrackType : std::uint8_t { Plain = 0, Compressed = 1, Audio = 2, Raw = 3 };

// Red Book address of an LBA: minute << 16 | second << 8 | frame of LBA + 150
// (minute truncated to 8 bits). LBA 0 packs to 0x00000200.
std::uint32_t packRedBook(std::uint32_t lba);
// The LBA of a packed Red Book address (inverse of packRedBook for minutes < 256);
// addresses below 00:02:00 give negative values.
std::int64_t unpackRedBook(std::uint32_t value);

// The wizard's text for a disc kind; "*** Unknown Format ***" for values
// without a text of their own.
std::string_view discKindText(std::uint16_t kind);
// A short English name of a track type byte, "unknown" for other values.
std::string_view trackTypeText(std::uint8_t type);

struct TocEntry {
    std::uint32_t address = 0x00000200;  // Red Book start of the track
    std::uint8_t control = 0;            // control/ADR byte of the disc's TOC
};

// Both header forms in one record; which fields count depends on `format`.
struct Header {
    std::uint16_t format = kFormatPlain;
    std::uint16_t discKind = 0;        // multi-track only (0 in the single-track form)
    std::uint32_t blockSize = kBlockBytes;
    std::uint32_t imageSize = 0;
    std::string description;           // at most 127 bytes are kept
    std::uint32_t extraStart = 0;      // offset 152: CD-Extra data track start, else 0
    std::uint8_t firstTrack = 1;
    std::uint8_t lastTrack = 1;
    std::uint32_t leadOut = 0;         // single-track: plain LBA; multi-track: Red Book
    std::uint32_t firstStoredSector = kFirstStoredSector;  // single-track only
    std::uint8_t control = 0x41;                           // single-track only
    std::array<TocEntry, kTrackCount> toc{};               // multi-track only

    bool isMultiTrack() const { return format == kFormatMultiTrack; }
};

// The longest start of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 character: a description cut to its field never leaves half
// a character behind. Bytes that are not UTF-8 are cut where they fall.
std::string_view cutText(std::string_view text, std::size_t maxBytes);

// Writes the 512 header bytes of `header` (every byte of `out` is set).
void encodeHeader(const Header& header, std::span<std::uint8_t, kHeaderBytes> out);
// Reads a header. Fails when the magic is not "TWK V1.0" or the format word is
// not 0, 1 or 5; the message starts with what is wrong (no file name).
Result<Header> decodeHeader(std::span<const std::uint8_t, kHeaderBytes> in);
// The container test: true when `first` holds at least 152 bytes and the
// NUL-terminated text at offset 140 is exactly "TWK V1.0".
bool hasContainerMagic(std::span<const std::uint8_t> first);

struct TrackEntry {
    std::uint32_t start = 0;
    std::uint32_t end = 0;        // first sector after the track
    std::uint8_t type = 0;        // a TrackType value (other values are kept as read)
    std::uint32_t dataOffset = 0; // data tracks: file offset of the track's data
    std::string name;             // audio tracks: WAV file name beside the container

    bool isAudio() const { return type == static_cast<std::uint8_t>(TrackType::Audio); }
    bool isData() const { return type <= 3 && !isAudio(); }
    bool isUsed() const { return end != 0; }
    // Bytes per stored sector: 2352 for raw tracks, else 2048.
    std::uint32_t sectorBytes() const;
};
using TrackTable = std::array<TrackEntry, kTrackCount>;

// Writes one 137-byte entry; the name is cut to 127 bytes.
void encodeTrackEntry(const TrackEntry& entry, std::uint8_t* out);
// Reads one 137-byte entry. An audio entry's name is the text up to its NUL
// (all 128 bytes when none); other entries take the offset from bytes 9..12.
TrackEntry decodeTrackEntry(const std::uint8_t* in);
void encodeTrackTable(const TrackTable& table, std::span<std::uint8_t, kTrackTableBytes> out);
TrackTable decodeTrackTable(std::span<const std::uint8_t, kTrackTableBytes> in);

// True when `name` can only name a file in the container's own folder: not
// empty, not "." or "..", no '/', '\\', ':' and no control characters.
bool isPlainFileName(std::string_view name);
// WAV file name of track k (0-based) of a container: its file name without
// folder, cut at the first '.', followed by "_<k+1>.WAV".
std::string wavFileName(const std::filesystem::path& containerPath, std::size_t k);

// The 2048 user bytes inside a 2352-byte raw sector (the layout the raw
// tracks of CD-i Bridge and CD-Extra discs store): Mode 1 data starts at byte
// 16, Mode 2 Form 1 data (mode byte 15 is 2) at byte 24.
inline const std::uint8_t* rawSectorUserData(const std::uint8_t* raw) { return raw + (raw[15] == 2 ? 24 : 16); }

// Number of u32 entries in the block index of a compressed track of
// `sectors` sectors: ceil(sectors / 16) + 1.
std::uint32_t blockIndexEntries(std::uint32_t sectors);

}  // namespace container
