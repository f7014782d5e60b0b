#pragma once
// Rock Ridge entries in the system use area of an ISO 9660 directory record:
// the POSIX name (NM), mode (PX) and symbolic link (SL) of a file, decoded
// the way libiso9660 (iso-info) decodes them, so the service shows a disc's
// files with the names those tools list.
//
// The area is never trusted: every entry's length is checked against what
// is left, a name is cut at 254 bytes, and an entry that cannot be decoded
// ends the walk with what was read before it. Continuation areas (CE) are
// not followed, as libiso9660 does not.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace host::iso9660 {

struct RockRidge {
    bool present = false;                // an ER, NM, PX or TF entry: the record's names are Rock Ridge ones
    std::optional<std::string> name;     // NM; none when absent, broken, or the record is a relocated folder (RE)
    std::optional<std::uint32_t> mode;   // PX st_mode
    std::optional<std::string> symlink;  // SL, components joined with '/'
};

RockRidge decodeRockRidge(std::span<const unsigned char> systemUse);

}  // namespace host::iso9660
