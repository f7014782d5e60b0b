/*
 * Serialises a drag record into bytes and parses it back. appendLe and readLe handle little-endian
 * integers, and appendArchiveString and readArchiveString build the length-prefixed strings on top
 * of them. Encoding writes description, path and unit in that order, and decoding reads them back
 * in the same order. Any short read makes decoding fail as a whole.
 */
#include "mount/drag_record.h"

namespace mount {
namespace {

// Writes the least significant byte first: 0x0123 in 2 bytes gives 0x23 then 0x01.
void appendLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::optional<std::uint32_t> readLe(std::string_view bytes, std::size_t& pos, int count) {
    // Checks pos against the size before subtracting, so the unsigned subtraction cannot wrap.
    if (pos > bytes.size() || bytes.size() - pos < static_cast<std::size_t>(count)) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)])) << (8 * i);
    pos += static_cast<std::size_t>(count);
    return value;
}

}  // namespace

void appendArchiveString(std::string& out, std::string_view text) {
    const std::size_t n = text.size();
    // 254 fits in one byte (FE). 255 needs the marker and a 16-bit length: FF FF 00. 300 gives FF
    // 2C 01.
    if (n < 0xFF) {
        appendLe(out, static_cast<std::uint32_t>(n), 1);
    } else if (n < 0xFFFE) {
        appendLe(out, 0xFF, 1);
        appendLe(out, static_cast<std::uint32_t>(n), 2);
    } else {
        appendLe(out, 0xFF, 1);
        appendLe(out, 0xFFFF, 2);
        appendLe(out, static_cast<std::uint32_t>(n), 4);
    }
    out += text;
}

std::optional<std::string> readArchiveString(std::string_view bytes, std::size_t& pos) {
    auto length = readLe(bytes, pos, 1);
    if (length && *length == 0xFF) {
        length = readLe(bytes, pos, 2);
        if (length && *length == 0xFFFF) length = readLe(bytes, pos, 4);
    }
    // pos has already passed the prefix, so the check is against the bytes still left.
    if (!length || bytes.size() - pos < *length) return std::nullopt;
    std::string text(bytes.substr(pos, *length));
    pos += *length;
    return text;
}

std::string encodeDragRecord(const DragRecord& record) {
    std::string out;
    appendArchiveString(out, record.description);
    appendArchiveString(out, record.path);
    // The cast keeps the two's-complement bits, so unit -1 is written as FF FF FF FF.
    appendLe(out, static_cast<std::uint32_t>(record.unit), 4);
    return out;
}

std::optional<DragRecord> decodeDragRecord(std::string_view bytes) {
    std::size_t pos = 0;
    DragRecord record;
    auto description = readArchiveString(bytes, pos);
    if (!description) return std::nullopt;
    auto path = readArchiveString(bytes, pos);
    if (!path) return std::nullopt;
    auto unit = readLe(bytes, pos, 4);
    if (!unit) return std::nullopt;
    record.description = std::move(*description);
    record.path = std::move(*path);
    // Casting back restores the sign, so FF FF FF FF reads as -1.
    record.unit = static_cast<std::int32_t>(*unit);
    return record;
}

}  // namespace mount
