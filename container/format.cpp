/*
 * Turns the container's header and 70-entry track table into fixed little-endian byte layouts and
 * back, with the helpers those records need: UTF-8-aware text cutting, Red Book address packing,
 * display texts, file-name checks and block index sizing. Encoding first zeroes the whole
 * destination, so every byte it does not write stays zero. Decoding reads the same offsets and
 * rejects only a missing magic or an unknown format word. The header's format word chooses between
 * the multi-track and single-track fields, and each track entry's type byte chooses between a name
 * and a data offset.
 */
#include "container/format.h"

#include <algorithm>
#include <cstring>

#include "container/byte_order.h"

namespace container {

namespace {

// Copies a string into a fixed NUL-terminated field; unused bytes are zero.
void putText(std::uint8_t* out, std::size_t fieldBytes, std::string_view text) {
    std::memset(out, 0, fieldBytes);
    // Cutting to fieldBytes − 1 always leaves the field's last byte zero as terminator, so a
    // 128-byte field keeps at most 127 text bytes.
    text = cutText(text, fieldBytes - 1);
    std::memcpy(out, text.data(), text.size());
}

// The text of a fixed field up to its NUL (the whole field when none).
std::string getText(const std::uint8_t* in, std::size_t fieldBytes) {
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(in, 0, fieldBytes));
    return std::string(reinterpret_cast<const char*>(in), end ? end - in : fieldBytes);
}

}  // namespace

std::string_view cutText(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // byte(maxBytes), the first byte dropped, always exists here because text is longer than
    // maxBytes.
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // Step back over the continuation bytes (10xxxxxx) before the cut to the
    // character's lead byte; cut before it when its character reaches past.
    std::size_t lead = maxBytes;
    while (lead > 0 && maxBytes - lead < 3 && (byte(lead) & 0xC0) == 0x80) --lead;
    // A dropped byte that is not a continuation byte starts a new character, so the plain cut at
    // maxBytes splits nothing.
    if (lead == maxBytes && (byte(lead) & 0xC0) != 0x80) return text.substr(0, maxBytes);
    const std::uint8_t first = byte(lead);
    // The lead byte's high bits give the character's length: 0xF0 and up is four bytes, 0xE0
    // three, 0xC0 two.
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
    if (length == 0) return text.substr(0, maxBytes);  // no UTF-8 lead byte: not UTF-8 text
    // "ab" + C3 A9 cut to 3: lead steps back to 2, and 2 + 2 > 3, so the cut falls there, keeping
    // "ab".
    return text.substr(0, lead + length <= maxBytes ? maxBytes : lead);
}

std::uint32_t packRedBook(std::uint32_t lba) {
    const std::uint64_t a = static_cast<std::uint64_t>(lba) + 150;
    const std::uint32_t frame = a % 75;
    const std::uint32_t second = (a / 75) % 60;
    const std::uint32_t minute = (a / 4500) & 0xFF;
    // LBA 4350 + 150 = 4500 is 01:00:00, packed 0x00010000; minute 256 keeps only its low byte, 0.
    return minute << 16 | second << 8 | frame;
}

std::int64_t unpackRedBook(std::uint32_t value) {
    const std::int64_t minute = (value >> 16) & 0xFF;
    const std::int64_t second = (value >> 8) & 0xFF;
    const std::int64_t frame = value & 0xFF;
    // Signed, so 00:00:00 gives −150; second and frame are used as stored, unchecked against 60
    // and 75.
    return minute * 4500 + second * 75 + frame - 150;
}

std::string_view discKindText(std::uint16_t kind) {
    switch (kind) {
        case kDiscSingleData: return "Single Data Track";
        case kDiscMixed: return "Mixed Data/Audio";
        case kDiscAudio: return "Audio CD";
        case kDiscMultisession: return "Multisession";
        case kDiscCdi: return "CDI";
        case kDiscCdiBridge: return "CDI Bridge";
        case kDiscCdExtra: return "CD-Extra";
        default: return "*** Unknown Format ***";
    }
}

std::string_view trackTypeText(std::uint8_t type) {
    switch (type) {
        case 0: return "data";
        case 1: return "data, compressed";
        case 2: return "audio";
        case 3: return "data, raw 2352";
        default: return "unknown";
    }
}

void encodeHeader(const Header& h, std::span<std::uint8_t, kHeaderBytes> out) {
    std::uint8_t* p = out.data();
    std::memset(p, 0, kHeaderBytes);
    storeLe16(p + 0, h.format);
    // The disc kind and the CD-Extra start at 152 are written only in the multi-track form; a
    // single-track header has zeros there.
    storeLe16(p + 2, h.isMultiTrack() ? h.discKind : 0);
    storeLe32(p + 4, h.blockSize);
    storeLe32(p + 8, h.imageSize);
    putText(p + 12, kDescriptionBytes, h.description);
    putText(p + kMagicOffset, kMagicBytes, kMagic);
    storeLe32(p + 152, h.isMultiTrack() ? h.extraStart : 0);
    p[156] = h.firstTrack;
    p[157] = h.lastTrack;
    storeLe32(p + 158, h.leadOut);
    if (h.isMultiTrack()) {
        for (std::size_t k = 0; k < kTrackCount; ++k) {
            // Entry k occupies bytes 162 + 5k to 166 + 5k; entry 69's control byte is 511, the
            // header's last byte.
            storeLe32(p + 162 + 5 * k, h.toc[k].address);
            p[166 + 5 * k] = h.toc[k].control;
        }
    } else {
        storeLe32(p + 162, h.firstStoredSector);
        p[166] = h.control;
    }
}

bool hasContainerMagic(std::span<const std::uint8_t> first) {
    if (first.size() < kContainerTestBytes) return false;
    const std::uint8_t* m = first.data() + kMagicOffset;
    // The byte after the eight magic characters must be NUL, so "TWK V1.0x" fails; bytes 149 to
    // 151 are not examined.
    return std::memcmp(m, kMagic.data(), kMagic.size()) == 0 && m[kMagic.size()] == 0;
}

Result<Header> decodeHeader(std::span<const std::uint8_t, kHeaderBytes> in) {
    const std::uint8_t* p = in.data();
    if (!hasContainerMagic(in)) return Status::failure("no \"TWK V1.0\" magic at offset 140");
    Header h;
    h.format = loadLe16(p + 0);
    if (h.format != kFormatPlain && h.format != kFormatCompressed && h.format != kFormatMultiTrack)
        return Status::failure("unknown format word " + std::to_string(h.format) + " at offset 0");
    h.discKind = loadLe16(p + 2);
    h.blockSize = loadLe32(p + 4);
    h.imageSize = loadLe32(p + 8);
    h.description = getText(p + 12, kDescriptionBytes);
    h.extraStart = loadLe32(p + 152);
    h.firstTrack = p[156];
    h.lastTrack = p[157];
    h.leadOut = loadLe32(p + 158);
    if (h.isMultiTrack()) {
        for (std::size_t k = 0; k < kTrackCount; ++k)
            h.toc[k] = {loadLe32(p + 162 + 5 * k), p[166 + 5 * k]};
    } else {
        h.firstStoredSector = loadLe32(p + 162);
        h.control = p[166];
    }
    return h;
}

std::uint32_t TrackEntry::sectorBytes() const {
    return type == static_cast<std::uint8_t>(TrackType::Raw) ? kRawSectorBytes : kSectorBytes;
}

void encodeTrackEntry(const TrackEntry& e, std::uint8_t* out) {
    std::memset(out, 0, kTrackEntryBytes);
    storeLe32(out + 0, e.start);
    storeLe32(out + 4, e.end);
    out[8] = e.type;
    // An audio entry's name fills bytes 9 to 136; other types store only the data offset at bytes
    // 9 to 12.
    if (e.isAudio())
        putText(out + 9, kTrackNameBytes, e.name);
    else
        storeLe32(out + 9, e.dataOffset);
}

TrackEntry decodeTrackEntry(const std::uint8_t* in) {
    TrackEntry e;
    e.start = loadLe32(in + 0);
    e.end = loadLe32(in + 4);
    e.type = in[8];
    if (e.isAudio())
        e.name = getText(in + 9, kTrackNameBytes);
    else
        e.dataOffset = loadLe32(in + 9);
    return e;
}

void encodeTrackTable(const TrackTable& table, std::span<std::uint8_t, kTrackTableBytes> out) {
    for (std::size_t k = 0; k < kTrackCount; ++k)
        encodeTrackEntry(table[k], out.data() + k * kTrackEntryBytes);
}

TrackTable decodeTrackTable(std::span<const std::uint8_t, kTrackTableBytes> in) {
    TrackTable table;
    for (std::size_t k = 0; k < kTrackCount; ++k)
        table[k] = decodeTrackEntry(in.data() + k * kTrackEntryBytes);
    return table;
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Refusing separators, ':' and control bytes keeps the name inside one folder; bytes from
        // 0x80 up pass, so UTF-8 names are allowed.
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

std::string wavFileName(const std::filesystem::path& containerPath, std::size_t k) {
    std::string base = containerPath.filename().string();
    // Everything from the first dot on is dropped: "my.disc.twk", track 0, gives "my_1.WAV".
    if (auto dot = base.find('.'); dot != std::string::npos) base.resize(dot);
    return base + "_" + std::to_string(k + 1) + ".WAV";
}

std::uint32_t blockIndexEntries(std::uint32_t sectors) {
    // One entry more than the block count: 17 sectors make two 16-sector blocks, hence three
    // entries.
    return (sectors + kSectorsPerBlock - 1) / kSectorsPerBlock + 1;
}

}  // namespace container
