#pragma once
// CContainerEntry: the mount manager's record of one known container file,
// owned by the catalogue (CMountDoc) and shown by both panes. Its fields come
// from the file's 152-byte header, its folder entry and, for the multi-track
// layout, the sizes of the audio track files beside it.

#include <cstdint>
#include <string>
#include <string_view>

#include "mount/drag_record.h"

namespace mount {

class CContainerEntry {
public:
    CContainerEntry() = default;
    explicit CContainerEntry(std::string path) : m_path(std::move(path)) {}

    std::string m_description;
    std::string m_path;
    std::string m_iconPath;
    std::string m_date;               // creation time, "%m-%d-%y  %X" in local time
    std::int32_t m_unit = -1;         // the drive holding it, -1 for none
    char m_defaultDrive = ' ';        // upper-case letter or a blank
    std::uint32_t m_formatWord = 0;   // the header's first 32-bit word
    std::uint32_t m_size = 0;         // megabytes, truncated
    bool m_available = true;
    std::int32_t m_imageIndex = 0;

    // Reads description, format word, sizes and date from the file. A file
    // that cannot be opened leaves the entry unavailable with the description
    // "Not Available" and size 0; a header that cannot be read in full leaves
    // the header fields as they were.
    void ReadHeader();
    // The file can be opened for reading; when not, marks the entry as above.
    bool CheckAvailable();
    void MarkUnavailable();
    // The icon path: the file name's extension replaced by ".ico", or ".ico"
    // appended when the file name has none.
    void SetIconPath();

    // The header's format word (low 16 bits of the first word).
    std::uint16_t Layout() const { return static_cast<std::uint16_t>(m_formatWord & 0xFFFF); }
    // The label shown in both panes: the description, or the path when empty.
    const std::string& Label() const { return m_description.empty() ? m_path : m_description; }

    // The drag record of this entry (description, path, unit).
    DragRecord Serialize() const { return {m_description, m_path, m_unit}; }
};

// The container test: the file opens, its first 152 bytes can be read and
// the NUL-terminated text at offset 140 is exactly "TWK V1.0".
bool IsContainerFile(std::string_view dosPath);

// Whether a container stores data in compressed blocks, as the container
// list's "Data Compressed" column shows it: "Yes", "No" or "NA".
std::string DataCompressedText(const CContainerEntry& entry);

// Writes `text` as the description of the container at `dosPath` (bytes 12 to
// 138, padded with zeros, cut at 127; byte 139 kept). Result: 0 written,
// 1 access denied (read-only or in use), 2 any other failure.
int WriteDescription(std::string_view dosPath, std::string_view text);

}  // namespace mount
