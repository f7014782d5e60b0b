/*
 * Fills CContainerEntry records from container files and answers questions about those files. Each
 * reader opens the file by its DOS path with openDosFile and reads the fixed-size header with
 * readAt. ReadHeader then replaces the header's size with the folder entry's size and, for the
 * multi-track layout, adds the sizes of the audio track files. IsContainerFile, DataCompressedText
 * and WriteDescription each work from a path alone and open the file themselves.
 */
#include "mount/container_entry.h"

#include <array>
#include <cstring>
#include <ctime>
#include <vector>

#include "container/byte_order.h"
#include "container/format.h"
#include "common/container_files.h"
#include "host/drives/dos_path.h"
#include "host/drives/files.h"
#include "mount/dos_file.h"
#include "mount/strings.h"

namespace mount {
namespace {

constexpr std::size_t kDescriptionOffset = 12;
constexpr std::size_t kImageSizeOffset = 8;
// The stored description is one byte shorter than its field, so the field's last byte is never
// cleared or written.
constexpr std::size_t kDescriptionStored = container::kDescriptionBytes - 1;  // byte 139 is kept
constexpr std::uint64_t kMegabyte = 1048576;

using TestBytes = std::array<std::uint8_t, container::kContainerTestBytes>;

// Gives month-day-two-digit-year, two blanks, then the locale's time. The result is an empty
// string when the time cannot be converted or the text does not fit, since strftime then returns
// 0.
std::string formatDate(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    char text[64];
    std::size_t n = std::strftime(text, sizeof text, "%m-%d-%y  %X", &local);
    return std::string(text, n);
}

// The audio track table of a multi-track container, or nothing when it cannot be read in full.
std::optional<container::TrackTable> readTrackTable(std::string_view dosPath) {
    FilePtr file = openDosFile(dosPath, "rb");
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> table(container::kTrackTableBytes);
    if (readAt(file.get(), container::kTrackTableOffset, table.data(), table.size()) != table.size())
        return std::nullopt;
    return container::decodeTrackTable(std::span<const std::uint8_t, container::kTrackTableBytes>(table));
}

// Bytes of the audio track files named in the track table that exist in the container's folder.
std::uint64_t trackFileBytes(std::string_view dosPath) {
    auto hostPath = host::DosPath::toHost(dosPath);
    if (!hostPath) return 0;
    const std::string folder = common::containerFolder(dosPath);
    std::uint64_t total = 0;
    for (const common::TrackFile& track : common::containerTrackFiles(*hostPath)) {
        if (track.type != static_cast<std::uint8_t>(container::TrackType::Audio)) continue;  // data tracks name none
        if (auto size = host::Files::size(folder + track.name)) total += *size;
    }
    return total;
}

}  // namespace

void CContainerEntry::SetIconPath() { m_iconPath = common::containerIconPath(m_path); }

void CContainerEntry::MarkUnavailable() {
    m_available = false;
    m_description = kNotAvailable;
    m_size = 0;
}

bool CContainerEntry::CheckAvailable() {
    if (openDosFile(m_path, "rb")) return true;
    MarkUnavailable();
    return false;
}

void CContainerEntry::ReadHeader() {
    FilePtr file = openDosFile(m_path, "rb");
    if (!file) return MarkUnavailable();
    // Starts from the current size, so that m_size comes out unchanged when neither the header nor
    // the folder entry gives one. 64 bits keep m_size times a megabyte from overflowing.
    std::uint64_t bytes = std::uint64_t{m_size} * kMegabyte;
    TestBytes header{};
    if (readAt(file.get(), 0, header.data(), header.size()) == header.size()) {
        const char* text = reinterpret_cast<const char*>(header.data() + kDescriptionOffset);
        // strnlen stops at the field's end when the description has no NUL.
        m_description.assign(text, strnlen(text, container::kDescriptionBytes));
        m_formatWord = container::loadLe32(header.data());
        bytes = container::loadLe32(header.data() + kImageSizeOffset);
        m_available = true;
    }
    file.reset();
    // When found, the folder entry's size wins over the header's image size.
    if (auto found = host::Files::stat(m_path)) {
        bytes = found->size;
        m_date = formatDate(found->creationTime);
    }
    // The layout is the low half of the word; the high half holds the disc kind.
    if (Layout() == container::kFormatMultiTrack) bytes += trackFileBytes(m_path);
    // Truncates to whole megabytes: a container of 1,200,000 bytes gives 1,200,000 / 1,048,576 =
    // 1.
    m_size = static_cast<std::uint32_t>(bytes / kMegabyte);
}

bool IsContainerFile(std::string_view dosPath) {
    FilePtr file = openDosFile(dosPath, "rb");
    if (!file) return false;
    TestBytes header{};
    if (readAt(file.get(), 0, header.data(), header.size()) != header.size()) return false;
    return container::hasContainerMagic(header);
}

std::string DataCompressedText(const CContainerEntry& entry) {
    const std::uint16_t layout = entry.Layout();
    // Only the multi-track layout looks past the format word. There the first used non-audio
    // track's type decides, and a table holding only audio tracks gives NA.
    if (layout == container::kFormatCompressed || layout == 3) return kStrings.text(IDS_YES);
    if (layout != container::kFormatMultiTrack) return kStrings.text(IDS_NO);
    if (!openDosFile(entry.m_path, "rb")) return kStrings.text(IDS_NA);
    auto table = readTrackTable(entry.m_path);
    if (!table) return {};  // the column keeps what it showed
    for (const container::TrackEntry& track : *table) {
        // The first unused entry ends the scan; entries after it are never looked at.
        if (!track.isUsed()) break;
        if (!track.isAudio()) return kStrings.text(track.type == 1 || track.type == 4 ? IDS_YES : IDS_NO);
    }
    return kStrings.text(IDS_NA);
}

int WriteDescription(std::string_view dosPath, std::string_view text) {
    OpenError error = OpenError::None;
    FilePtr file = openDosFile(dosPath, "r+b", &error);
    if (!file) return error == OpenError::AccessDenied ? 1 : 2;
    TestBytes header{};
    if (readAt(file.get(), 0, header.data(), header.size()) != header.size()) return 2;
    std::uint8_t* field = header.data() + kDescriptionOffset;
    std::memset(field, 0, kDescriptionStored);
    text = container::cutText(text, kDescriptionStored);
    std::memcpy(field, text.data(), text.size());
    // The C standard requires a positioning call between reading and writing on an update stream.
    // The whole header is written back, so its other bytes keep the values just read.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return 2;
    if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) return 2;
    // The stream is released so that it is closed exactly once, here; a failure at close, such as
    // a failed flush, counts as failure 2.
    return std::fclose(file.release()) == 0 ? 0 : 2;
}

}  // namespace mount
