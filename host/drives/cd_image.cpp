/*
 * Turns a cue sheet or a plain image file into a map of sectors and reads sectors from it.
 * loadCueSheet parses the sheet, finds each FILE beside it and calls layOut, which walks the index
 * points and appends CueExtents with consecutive LBAs for session gaps, pregaps, file regions and
 * postgaps. CdImage::open builds such a sheet, or a one-track sheet for a plain image, keeps one
 * descriptor per file in m_fds, and loads a .damaged sidecar as sorted, merged ranges. Reads then
 * binary-search the extents and the damaged ranges by LBA and fetch file bytes with pread.
 */
#include "host/drives/cd_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/drives/cd_image_kind.h"
#include "host/drives/cd_image_sector.h"
#include "host/drives/dos_path.h"

namespace host::cd {

// Returns the bytes each sector takes in the image file; audio and both 2352-byte modes store
// whole sectors.
std::uint32_t storedSectorSize(TrackMode mode) {
    switch (mode) {
        case TrackMode::Mode1_2048: return 2048;
        case TrackMode::Mode2_2336: return 2336;
        default: return 2352;
    }
}

bool isDataMode(TrackMode mode) { return mode != TrackMode::Audio; }

std::string_view trackModeName(TrackMode mode) {
    switch (mode) {
        case TrackMode::Audio: return "AUDIO";
        case TrackMode::Mode1_2048: return "MODE1/2048";
        case TrackMode::Mode1_2352: return "MODE1/2352";
        case TrackMode::Mode2_2336: return "MODE2/2336";
        case TrackMode::Mode2_2352: return "MODE2/2352";
    }
    // Reached only for a value outside the enum.
    return "AUDIO";
}

namespace {

// This limit bounds both the cue sheet and the damaged-range sidecar, each of which is read whole
// into memory.
constexpr std::uintmax_t kMaxCueSheetSize = 1u << 20;
// LBAs are 32-bit; layOut counts in 64 bits and fails once the count passes this.
constexpr std::uint64_t kMaxDiscSectors = 0xFFFFFFFFu;

bool layoutFail(CueError* error, std::string message) {
    if (error) *error = CueError{0, std::move(message)};
    return false;
}

// Lays the disc out as extents. Index points are walked in order; each one
// opens a region of its file that ends at the next point in the same file or
// at the end of the file. Byte offsets advance with the sector size of the
// track each region belongs to.
bool layOut(CueSheet& sheet, CueError* error) {
    struct Point {
        std::size_t track;
        const CueIndex* index;
    };
    // Points keep the order of the tracks and, within a track, the order of its INDEX lines;
    // layOut needs that order for the LBAs to rise.
    std::vector<Point> points;
    for (std::size_t t = 0; t < sheet.tracks.size(); ++t)
        for (const auto& index : sheet.tracks[t].indexes) points.push_back({t, &index});
    // Holds the next unused byte of each file, so consecutive regions of one file follow each
    // other.
    std::vector<std::uint64_t> fileByte(sheet.files.size(), 0);
    std::uint64_t lba = 0;
    // Each extent starts at the running LBA; empty extents advance nothing and are not stored, so
    // every stored extent is nonempty, which extentAt relies on.
    auto add = [&](CueExtent extent) {
        extent.lba = static_cast<std::uint32_t>(lba);
        lba += extent.count;
        if (extent.count) sheet.extents.push_back(extent);
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& p = points[i];
        CueTrack& track = sheet.tracks[p.track];
        const std::uint32_t size = storedSectorSize(track.mode);
        bool firstOfTrack = p.index == &track.indexes.front();
        // A track whose session number is higher than the previous track's gets kSessionGap
        // generated sectors marked as gap, which readSector reports as not found.
        if (firstOfTrack && p.track > 0 && track.session > sheet.tracks[p.track - 1].session) {
            CueExtent gap{0, kSessionGap, p.track, true, 0, 0};
            gap.gap = true;
            add(gap);
        }
        if (firstOfTrack) {
            // Pregap sectors are generated: nothing is read from the file, so reads return zeros.
            track.pregapLba = static_cast<std::uint32_t>(lba);
            add(CueExtent{0, track.pregap, p.track, true, 0, 0});
        }
        // INDEX 01 marks the track's start; any earlier index of the track lies before it.
        if (p.index->number == 1) track.startLba = static_cast<std::uint32_t>(lba);
        const CueFile& file = sheet.files[p.index->file];
        std::uint64_t begin = fileByte[p.index->file];
        std::uint64_t count;
        bool nextInSameFile = i + 1 < points.size() && points[i + 1].index->file == p.index->file;
        if (nextInSameFile) {
            // Frames count sectors within the file. Example: INDEX 00 at frame 0 and INDEX 01 at
            // frame 150 of the same file give the first point 150 sectors.
            count = points[i + 1].index->frame - p.index->frame;
            if (begin + count * size > file.size)
                return layoutFail(error, "FILE \"" + file.name + "\" is shorter than its INDEX times");
        } else {
            // The last point in a file takes all whole sectors left; a trailing partial sector is
            // ignored, so 5000 bytes at 2048 per sector give 2.
            count = file.size > begin ? (file.size - begin) / size : 0;
        }
        fileByte[p.index->file] = begin + count * size;
        add(CueExtent{0, static_cast<std::uint32_t>(count), p.track, false, p.index->file, begin});
        bool lastOfTrack = p.index == &track.indexes.back();
        if (lastOfTrack) {
            add(CueExtent{0, track.postgap, p.track, true, 0, 0});
            track.endLba = static_cast<std::uint32_t>(lba);
            // endLba includes the postgap, so this fails only when INDEX 01 and everything after
            // it in the track, postgap included, add no sectors.
            if (track.endLba <= track.startLba)
                return layoutFail(error, "track " + std::to_string(track.number) + " has no sectors in \"" +
                                             file.name + "\"");
        }
        // The check runs after each point; lba is 64-bit, so the total cannot wrap before it is
        // caught.
        if (lba > kMaxDiscSectors) return layoutFail(error, "the disc is too large");
    }
    sheet.leadoutLba = static_cast<std::uint32_t>(lba);
    return true;
}

std::string baseName(std::string_view name) {
    // Both separators are cut, so "sub/x.bin" and "sub\x.bin" both become "x.bin".
    auto slash = name.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace

std::optional<CueSheet> loadCueSheet(const std::filesystem::path& cuePath, CueError* error) {
    std::error_code ec;
    auto size = std::filesystem::file_size(cuePath, ec);
    // The comma operator drops fail's false, and std::nullopt is returned.
    if (ec) return layoutFail(error, "cannot read cue sheet " + cuePath.string() + ": " + ec.message()), std::nullopt;
    if (size > kMaxCueSheetSize) return layoutFail(error, "cue sheet " + cuePath.string() + " is larger than 1 MiB"), std::nullopt;
    std::ifstream in(cuePath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) return layoutFail(error, "cannot read cue sheet " + cuePath.string()), std::nullopt;
    auto sheet = parseCueSheet(text.str(), error);
    if (!sheet) return std::nullopt;
    // A bare file name has an empty parent, so the current folder is searched instead.
    auto folder = cuePath.parent_path().empty() ? std::filesystem::path(".") : cuePath.parent_path();
    for (auto& file : sheet->files) {
        // Only the base name counts: a cue sheet may not point outside its folder.
        auto name = baseName(file.name);
        // Empty, "." and ".." are refused before the case-insensitive search.
        auto found = name.empty() || name == "." || name == ".." ? std::nullopt : findCaseInsensitive(folder, name);
        if (!found) return layoutFail(error, "FILE \"" + file.name + "\" not found beside " + cuePath.string()), std::nullopt;
        file.path = *found;
        // layOut needs the file sizes to count the last region of each file.
        file.size = std::filesystem::file_size(*found, ec);
        if (ec) return layoutFail(error, "cannot read FILE " + found->string() + ": " + ec.message()), std::nullopt;
    }
    if (!layOut(*sheet, error)) return std::nullopt;
    return sheet;
}

CdImage::~CdImage() {
    // Closes the descriptors open() stored, one per sheet file.
    for (int fd : m_fds)
        if (fd >= 0) ::close(fd);
}

namespace {

// ext must be given in lowercase with its dot, since only the path's extension is lowered.
bool iequalsExtension(const std::filesystem::path& path, std::string_view ext) {
    auto e = path.extension().string();
    if (e.size() != ext.size()) return false;
    for (std::size_t i = 0; i < e.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(e[i])) != ext[i]) return false;
    return true;
}

// A single-track sheet for a plain image of `size` bytes.
CueSheet plainSheet(const std::filesystem::path& path, std::uint64_t size, TrackMode mode) {
    CueSheet sheet;
    sheet.files.push_back(CueFile{path.filename().string(), path, size});
    CueTrack track;
    track.number = 1;
    track.mode = mode;
    // A single INDEX 01 and no later point in the file, so layOut gives every whole sector of the
    // file to track 1 from LBA 0.
    track.indexes.push_back(CueIndex{1, 0, 0});
    sheet.tracks.push_back(track);
    return sheet;
}

}  // namespace

std::unique_ptr<CdImage> CdImage::open(const std::filesystem::path& path, std::string* error) {
    std::unique_ptr<CdImage> image(new CdImage);
    if (iequalsExtension(path, ".cue")) {
        CueError cueError;
        auto sheet = loadCueSheet(path, &cueError);
        if (!sheet) {
            if (error)
                *error = path.string() + (cueError.line ? ":" + std::to_string(cueError.line) : std::string()) + ": " +
                         cueError.message;
            return nullptr;
        }
        image->m_sheet = std::move(*sheet);
    } else {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (error) *error = "cannot open disc image " + path.string() + ": " + std::strerror(errno);
            return nullptr;
        }
        off_t end = ::lseek(fd, 0, SEEK_END);  // also sizes a block device
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        std::optional<PlainImageKind> kind;
        if (end >= 0) kind = classifyPlainImage(path, fd, static_cast<std::uint64_t>(end), regular, error);
        ::close(fd);
        if (end < 0) {
            if (error) *error = "cannot size disc image " + path.string();
            return nullptr;
        }
        if (!kind) return nullptr;
        // Any kind other than RawMode1 is laid out as MODE1/2048.
        const bool raw = *kind == PlainImageKind::RawMode1;
        image->m_sheet = plainSheet(path, static_cast<std::uint64_t>(end), raw ? TrackMode::Mode1_2352 : TrackMode::Mode1_2048);
        CueError cueError;
        if (!layOut(image->m_sheet, &cueError)) {
            if (error) *error = "disc image " + path.string() + ": " + cueError.message;
            return nullptr;
        }
    }
    // m_fds is indexed by file number, in the same order as CueExtent::file.
    for (const auto& file : image->m_sheet.files) {
        int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (error) *error = "cannot open " + file.path.string() + ": " + std::strerror(errno);
            return nullptr;
        }
        image->m_fds.push_back(fd);
    }
    // The sidecar is looked up beside the path given, whether it is a cue sheet or an image.
    if (!image->loadDamaged(path, error)) return nullptr;
    return image;
}

const CueExtent* CdImage::extentAt(std::uint32_t lba) const {
    const auto& extents = m_sheet.extents;
    // Extents are sorted by LBA and nonempty, so the last one starting at or before lba holds it
    // if lba lies below that extent's end. Example: with extents of 30 sectors at 0 and a gap at
    // 30, lba 29 falls in the first.
    auto it = std::upper_bound(extents.begin(), extents.end(), lba,
                               [](std::uint32_t value, const CueExtent& e) { return value < e.lba; });
    if (it == extents.begin()) return nullptr;
    --it;
    return lba < it->lba + it->count ? &*it : nullptr;
}

const CueTrack* CdImage::trackAt(std::uint32_t lba) const {
    const auto* extent = extentAt(lba);
    // Returns nullptr for gap sectors and for sectors outside every extent.
    return extent && !extent->gap ? &m_sheet.tracks[extent->track] : nullptr;
}

bool CdImage::isDamaged(std::uint32_t lba) const {
    // m_damaged is sorted and merged, so only the last range starting at or before lba can hold
    // it.
    auto it = std::upper_bound(m_damaged.begin(), m_damaged.end(), lba,
                               [](std::uint32_t value, const DamagedRange& r) { return value < r.first; });
    return it != m_damaged.begin() && lba <= std::prev(it)->last;
}

bool CdImage::loadDamaged(const std::filesystem::path& imagePath, std::string* error) {
    auto sidecar = imagePath;
    sidecar += ".damaged";
    std::error_code ec;
    // A missing sidecar means no damage, not an error.
    if (!std::filesystem::is_regular_file(sidecar, ec)) return true;
    auto size = std::filesystem::file_size(sidecar, ec);
    if (ec || size > kMaxCueSheetSize) {
        if (error) *error = "cannot read damaged-range list " + sidecar.string();
        return false;
    }
    std::ifstream in(sidecar, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    CueError parseError;
    auto ranges = parseDamagedRanges(text.str(), &parseError);
    if (!ranges) {
        if (error) *error = sidecar.string() + ":" + std::to_string(parseError.line) + ": " + parseError.message;
        return false;
    }
    std::sort(ranges->begin(), ranges->end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (const auto& r : *ranges) {
        // Ranges that overlap or touch are merged, so 10-20 and 21-25 become 10-25; the 64-bit +1
        // keeps a last sector of 0xFFFFFFFF from wrapping.
        if (!m_damaged.empty() && r.first <= m_damaged.back().last + std::uint64_t{1})
            m_damaged.back().last = std::max(m_damaged.back().last, r.last);
        else
            m_damaged.push_back(r);
    }
    return true;
}

std::optional<std::vector<DamagedRange>> parseDamagedRanges(std::string_view text, CueError* error) {
    std::vector<DamagedRange> ranges;
    int lineNumber = 0;
    auto number = [](std::string_view t) -> std::optional<std::uint32_t> {
        std::uint32_t v = 0;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        // Empty text, a value out of range, or trailing characters all fail.
        if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
        return v;
    };
    while (!text.empty()) {
        ++lineNumber;
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        // A last line without a newline is still read.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Anything after "#" is a comment; a line left blank after trimming is skipped.
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
        if (line.empty()) continue;
        auto dash = line.find('-');
        auto first = number(line.substr(0, dash));
        // A single number n stands for the range n-n.
        auto last = dash == std::string_view::npos ? first : number(line.substr(dash + 1));
        if (!first || !last || *last < *first) {
            if (error) *error = CueError{lineNumber, "'" + std::string(line) + "' is not a sector or a range FIRST-LAST"};
            return std::nullopt;
        }
        ranges.push_back(DamagedRange{*first, *last});
    }
    return ranges;
}

const CueTrack* CdImage::firstDataTrack() const {
    for (const auto& track : m_sheet.tracks)
        if (isDataMode(track.mode)) return &track;
    return nullptr;
}

// A drive returns whole sectors even where an image keeps only user data.
LONG CdImage::readSynthesisedRaw(const CueExtent& extent, std::uint32_t lba, unsigned char* out, std::size_t outSize,
                                 std::size_t* bytes) const {
    if (outSize < kRawSectorSize) return ERROR_INSUFFICIENT_BUFFER;
    std::array<std::uint8_t, kUserDataSize> data{};
    // Generated sectors, such as pregaps and postgaps, encode zero user data.
    if (!extent.generated) {
        std::uint64_t offset = extent.byteOffset + std::uint64_t{lba - extent.lba} * kUserDataSize;
        if (::pread(m_fds[extent.file], data.data(), kUserDataSize, static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(kUserDataSize))
            return ERROR_GEN_FAILURE;
    }
    // The header and EDC/ECC are computed for this lba, so the result matches what a drive returns
    // for a Mode 1 sector.
    encodeMode1Sector(lba, data, std::span<std::uint8_t, kRawSectorSize>(out, kRawSectorSize));
    if (bytes) *bytes = kRawSectorSize;
    return ERROR_SUCCESS;
}

LONG CdImage::readSector(std::uint32_t lba, SectorFormat format, unsigned char* out, std::size_t outSize,
                         std::size_t* bytes) const {
    const auto* extent = extentAt(lba);
    // A gap is checked before damage, so damage listed inside a gap is never reported.
    if (!extent || extent->gap) return ERROR_SECTOR_NOT_FOUND;
    if (isDamaged(lba)) return ERROR_CRC;
    const CueTrack& track = m_sheet.tracks[extent->track];
    const std::uint32_t stored = storedSectorSize(track.mode);
    // Raw reads of 2048-byte tracks are rebuilt; a MODE2/2336 track cannot supply a whole sector.
    if (format == SectorFormat::Raw && track.mode == TrackMode::Mode1_2048) return readSynthesisedRaw(*extent, lba, out, outSize, bytes);
    if (format == SectorFormat::Raw && stored != 2352) return ERROR_NOT_SUPPORTED;
    unsigned char sector[2352] = {};
    if (!extent->generated) {
        std::uint64_t offset = extent->byteOffset + std::uint64_t{lba - extent->lba} * stored;
        ssize_t got = ::pread(m_fds[extent->file], sector, stored, static_cast<off_t>(offset));
        if (got != static_cast<ssize_t>(stored)) return ERROR_GEN_FAILURE;
    }
    // Where the user data sits, by the form bit of a Mode 2 subheader.
    std::size_t begin = 0, length = stored;
    // Formats other than UserData copy the whole stored sector.
    if (format == SectorFormat::UserData) {
        switch (track.mode) {
            case TrackMode::Audio: break;
            case TrackMode::Mode1_2048: break;
            case TrackMode::Mode1_2352: begin = 16, length = 2048; break;
            // The Mode 2 subheader follows the 16 bytes of sync and header; its submode byte 18
            // with bit 0x20 set marks Form 2, which has 2324 data bytes.
            case TrackMode::Mode2_2352: begin = 24, length = (sector[18] & 0x20) ? 2324 : 2048; break;
            // 2336-byte sectors lack the 16 bytes of sync and header, so the submode byte is byte
            // 2 and the data starts at 8.
            case TrackMode::Mode2_2336: begin = 8, length = (sector[2] & 0x20) ? 2324 : 2048; break;
        }
    }
    if (outSize < length) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(out, sector + begin, length);
    if (bytes) *bytes = length;
    return ERROR_SUCCESS;
}

LONG CdImage::readUserDataRun(std::uint32_t lba, std::uint32_t count, unsigned char* out) const {
    const auto* extent = extentAt(lba);
    // ERROR_NOT_SUPPORTED here means only that the run cannot be served by one file read: it is
    // empty, it lies in a gap or generated extent, or it runs past its extent.
    if (count == 0 || !extent || extent->gap || extent->generated || lba + count > extent->lba + extent->count)
        return ERROR_NOT_SUPPORTED;
    const TrackMode mode = m_sheet.tracks[extent->track].mode;
    if (mode != TrackMode::Mode1_2048 && mode != TrackMode::Mode1_2352) return ERROR_NOT_SUPPORTED;
    // Finds the first range whose last sector is at or after lba; that range overlaps the run if
    // it starts before lba + count. Example: for a run of 100 to 109, the range 105-107 is found
    // and the run is refused.
    auto damaged = std::lower_bound(m_damaged.begin(), m_damaged.end(), lba,
                                    [](const DamagedRange& r, std::uint32_t value) { return r.last < value; });
    if (damaged != m_damaged.end() && damaged->first < lba + count) return ERROR_NOT_SUPPORTED;
    const std::uint32_t stored = storedSectorSize(mode);
    const std::uint64_t offset = extent->byteOffset + std::uint64_t{lba - extent->lba} * stored;
    const std::size_t bytes = std::size_t{count} * stored;
    // Whole raw sectors are read into a buffer of their own, 2048-byte ones straight into `out`.
    std::vector<unsigned char> raw(stored == 2048 ? 0 : bytes);
    unsigned char* into = stored == 2048 ? out : raw.data();
    std::size_t done = 0;
    while (done < bytes) {
        ssize_t got = ::pread(m_fds[extent->file], into + done, bytes - done, static_cast<off_t>(offset + done));
        // An interrupted read is retried, and a short read continues from where it stopped.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return ERROR_GEN_FAILURE;
        done += static_cast<std::size_t>(got);
    }
    if (stored != 2048)
        for (std::uint32_t i = 0; i < count; ++i) std::memcpy(out + std::size_t{i} * 2048, raw.data() + std::size_t{i} * stored + 16, 2048);
    return ERROR_SUCCESS;
}

}  // namespace host::cd
