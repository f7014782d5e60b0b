/*
 * Encodes and decodes the NBD fields the driver uses, all big-endian. The put helpers append to a
 * string, the load helpers read from raw bytes, and every message builder is assembled from them.
 * The parsers take exact-size byte views and return nullopt when the size or magic number is off,
 * so callers must read whole headers before parsing.
 */
#include "driver/nbd_protocol.h"

namespace driver::nbd {

// High byte first; the wider puts split into halves, so 0x01020304 appends 01 02 03 04.
void putBe16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}
void putBe32(std::string& out, std::uint32_t v) {
    putBe16(out, static_cast<std::uint16_t>(v >> 16));
    putBe16(out, static_cast<std::uint16_t>(v));
}
void putBe64(std::string& out, std::uint64_t v) {
    putBe32(out, static_cast<std::uint32_t>(v >> 32));
    putBe32(out, static_cast<std::uint32_t>(v));
}
// The loads read 2, 4 or 8 bytes from p without any bounds check; callers check sizes first.
std::uint16_t loadBe16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t loadBe32(const unsigned char* p) {
    // Widened before the shift, since a uint16_t promotes to int and shifting it by 16 could reach
    // the sign bit.
    return static_cast<std::uint32_t>(loadBe16(p)) << 16 | loadBe16(p + 2);
}
std::uint64_t loadBe64(const unsigned char* p) {
    return static_cast<std::uint64_t>(loadBe32(p)) << 32 | loadBe32(p + 4);
}

namespace {
// Unsigned bytes keep values above 0x7F from sign-extending in the loads.
const unsigned char* raw(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
}  // namespace

// Two 8-byte magics then the 16-bit handshake flags: 18 bytes.
std::string greeting() {
    std::string out;
    putBe64(out, kInitMagic);
    putBe64(out, kOptionMagic);
    putBe16(out, FLAG_FIXED_NEWSTYLE | FLAG_NO_ZEROES);
    return out;
}

std::optional<OptionHeader> parseOptionHeader(std::string_view b) {
    // Bytes 8 to 11 hold the option code, 12 to 15 its data length.
    if (b.size() != 16 || loadBe64(raw(b)) != kOptionMagic) return std::nullopt;
    return OptionHeader{loadBe32(raw(b) + 8), loadBe32(raw(b) + 12)};
}

std::optional<GoRequest> parseGo(std::string_view data) {
    // The smallest valid data: a 4-byte name length, an empty name and a 2-byte info count.
    if (data.size() < 6) return std::nullopt;
    const std::uint32_t nameLength = loadBe32(raw(data));
    // Comparing with size minus 6 leaves room for both length fields and cannot wrap after the
    // check above; size 10 allows a name of at most 4 bytes.
    if (nameLength > kMaxNameLength || nameLength > data.size() - 6) return std::nullopt;
    GoRequest go;
    go.name = std::string(data.substr(4, nameLength));
    const std::size_t at = 4 + nameLength;
    const std::uint16_t count = loadBe16(raw(data) + at);
    // The size must match exactly; a 3-byte name with 2 infos needs 4+3+2+4 = 13 bytes.
    if (data.size() != at + 2 + std::size_t{count} * 2) return std::nullopt;
    for (std::uint16_t i = 0; i < count; ++i) go.infos.push_back(loadBe16(raw(data) + at + 2 + 2 * i));
    return go;
}

std::string optionReply(std::uint32_t option, std::uint32_t type, std::string_view data) {
    std::string out;
    putBe64(out, kReplyMagic);
    putBe32(out, option);
    putBe32(out, type);
    // A 20-byte header: magic, option, reply type and the data length in 32 bits.
    putBe32(out, static_cast<std::uint32_t>(data.size()));
    out.append(data);
    return out;
}

// 12 bytes: info type, export size, transmission flags.
std::string infoExport(std::uint64_t size, std::uint16_t flags) {
    std::string out;
    putBe16(out, INFO_EXPORT);
    putBe64(out, size);
    putBe16(out, flags);
    return out;
}

// No length of its own: the text runs to the end of the reply data, whose length `optionReply`
// records.
std::string infoText(std::uint16_t type, std::string_view text) {
    std::string out;
    putBe16(out, type);
    out.append(text);
    return out;
}

std::string infoBlockSize(std::uint32_t minimum, std::uint32_t preferred, std::uint32_t maximum) {
    std::string out;
    putBe16(out, INFO_BLOCK_SIZE);
    putBe32(out, minimum);
    putBe32(out, preferred);
    putBe32(out, maximum);
    return out;
}

// Only the name carries a length; the description fills the rest of the entry.
std::string serverEntry(std::string_view name, std::string_view description) {
    std::string out;
    putBe32(out, static_cast<std::uint32_t>(name.size()));
    out.append(name);
    out.append(description);
    return out;
}

std::optional<Request> parseRequest(std::string_view b) {
    // Layout: magic 0 to 3, flags 4 to 5, type 6 to 7, cookie 8 to 15, offset 16 to 23, length 24
    // to 27.
    if (b.size() != 28 || loadBe32(raw(b)) != kRequestMagic) return std::nullopt;
    return Request{loadBe16(raw(b) + 4), loadBe16(raw(b) + 6), loadBe64(raw(b) + 8), loadBe64(raw(b) + 16),
                   loadBe32(raw(b) + 24)};
}

// Writes the same 28-byte layout that `parseRequest` reads.
std::string encodeRequest(const Request& r) {
    std::string out;
    putBe32(out, kRequestMagic);
    putBe16(out, r.flags);
    putBe16(out, r.type);
    putBe64(out, r.cookie);
    putBe64(out, r.offset);
    putBe32(out, r.length);
    return out;
}

// 16 bytes: magic, error code and the request's cookie; any read data is sent after it separately.
std::string simpleReply(std::uint32_t error, std::uint64_t cookie) {
    std::string out;
    putBe32(out, kSimpleReplyMagic);
    putBe32(out, error);
    putBe64(out, cookie);
    return out;
}

}  // namespace driver::nbd
