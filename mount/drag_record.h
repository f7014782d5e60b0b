#pragma once
// The container drag record carried in the "Tarnwick" clipboard format
// between the two panes: description and path as archive strings, then the
// unit as a signed 32-bit little-endian value.
//
// An archive string is a length prefix followed by the characters without a
// terminator: one byte when the length is below 255; else 0xFF and a 16-bit
// length when it is below 0xFFFE; else 0xFF, 0xFFFF and a 32-bit length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mount {

inline constexpr const char* kClipboardFormat = "Tarnwick";

struct DragRecord {
    std::string description;
    std::string path;
    std::int32_t unit = -1;
    bool operator==(const DragRecord&) const = default;
};

// Appends one archive string to `out`.
void appendArchiveString(std::string& out, std::string_view text);
// Reads one archive string at `pos`, advancing it; nullopt when the bytes end
// before the prefix or the characters it announces.
std::optional<std::string> readArchiveString(std::string_view bytes, std::size_t& pos);

std::string encodeDragRecord(const DragRecord& record);
// nullopt for a record that is cut short; bytes after the unit are ignored.
std::optional<DragRecord> decodeDragRecord(std::string_view bytes);

}  // namespace mount
