/*
 * Builds and reads the byte layouts of the drive device's requests: the CDROM_TOC answer made from
 * a DiscToc, and the 8-byte offset of a read-file request.
 */
#include "driver/drive_requests.h"

namespace driver {

namespace {

void putTrack(std::string& out, std::uint8_t number, std::uint8_t control, std::uint32_t lba) {
    const auto msf = common::lbaToMsf(static_cast<long>(lba));
    // The container keeps control in the high nibble; TRACK_DATA has ADR there.
    const auto adrControl = static_cast<char>(((control & 0x0F) << 4) | (control >> 4));
    out += {0, adrControl, static_cast<char>(number), 0, 0, static_cast<char>(msf.minute),
            static_cast<char>(msf.second), static_cast<char>(msf.frame)};
}

}  // namespace

std::string encodeCdromToc(const DiscToc& toc) {
    std::string out(4, '\0');
    for (const auto& t : toc.tracks) putTrack(out, t.number, t.control, t.start);
    // With no tracks, the lead-out still gets control 0x41.
    const std::uint8_t lastControl = toc.tracks.empty() ? 0x41 : toc.tracks.back().control;
    putTrack(out, kLeadOutTrack, lastControl, toc.leadOut);
    // The length leaves out its own two bytes: one track gives 4 + 2 × 8 = 20 bytes, so 18.
    const auto length = static_cast<std::uint16_t>(out.size() - 2);
    out[0] = static_cast<char>(length >> 8);
    out[1] = static_cast<char>(length & 0xFF);
    out[2] = static_cast<char>(toc.firstTrack);
    out[3] = static_cast<char>(toc.lastTrack);
    return out;
}

std::string encodeReadFile(std::uint64_t offset) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(offset >> (8 * i));
    return out;
}

std::optional<std::uint64_t> decodeReadFile(const std::string& input) {
    if (input.size() != 8) return std::nullopt;
    std::uint64_t offset = 0;
    // Going from byte 7 down leaves byte 0 lowest, undoing encodeReadFile's little-endian order.
    for (int i = 7; i >= 0; --i) offset = offset << 8 | static_cast<std::uint8_t>(input[i]);
    return offset;
}

}  // namespace driver
