/*
 * Finds a disc's ISO 9660 volume and reads one file from it. openDiscVolume reads the table of
 * contents, picks a data track, parses the volume there, and returns it with a block reader bound
 * to the drive. readCdFile opens the drive named by the path's letter, calls openDiscVolume, looks
 * up the rest of the path in the volume and reads the file's bytes. Each failure goes through
 * fail, which fills whichever of error and message the caller passed.
 */
#include "host/drives/cd_drive_files.h"

#include <memory>

#include "host/drives/dos_path.h"

namespace host::cd {

namespace {

// The first data track of the last session.
const TocTrack* volumeTrack(const Toc& toc) {
    // Tracks of the session numbered sessionCount() are preferred; if none of them is data, the
    // first data track of any session is used, and nullptr means the disc has only audio.
    const std::uint8_t session = toc.sessionCount();
    for (const auto& t : toc.tracks)
        if (t.isData() && t.session == session) return &t;
    for (const auto& t : toc.tracks)
        if (t.isData()) return &t;
    return nullptr;
}

// Always returns false so a caller can write `return fail(...), std::nullopt;`; null out-pointers
// are skipped.
bool fail(LONG code, std::string text, LONG* error, std::string* message) {
    if (error) *error = code;
    if (message) *message = std::move(text);
    return false;
}

}  // namespace

std::optional<DiscVolume> openDiscVolume(CdDrive& drive, LONG* error, std::string* message) {
    Toc toc;
    if (LONG rc = drive.readToc(&toc); rc != ERROR_SUCCESS)
        return fail(rc, "cannot read the table of contents of " + drive.describe(), error, message), std::nullopt;
    const TocTrack* track = volumeTrack(toc);
    if (!track) return fail(ERROR_UNRECOGNIZED_VOLUME, "the disc has no data track", error, message), std::nullopt;
    std::string why;
    std::uint32_t start = 0;
    auto volume = iso9660::readTrackVolume(
        [&drive](std::uint32_t lba, unsigned char* out) { return drive.readCooked(lba, out) == ERROR_SUCCESS; },
        track->startLba, &why, &start);
    if (!volume) return fail(ERROR_UNRECOGNIZED_VOLUME, why, error, message), std::nullopt;
    // Shared so that the reader stored in DiscVolume sees the switch to absolute addressing below.
    // The reader holds drive by reference, so it is usable only while drive lives.
    auto relative = std::make_shared<std::uint32_t>(start);
    iso9660::SectorReader read = [&drive, relative](std::uint32_t block, unsigned char* out) {
        return drive.readCooked(*relative + block, out) == ERROR_SUCCESS;
    };
    // Absolute addressing when the root's "." record, read at the absolute
    // block, names that block.
    if (start > 0) {
        unsigned char sector[2048];
        // A record of at least 34 bytes whose one-byte name is 0 is the "." entry, and bytes 2-5
        // hold its little-endian extent. Example: the track starts at 1000 and rootExtent is 1018;
        // if absolute block 1018 names 1018, offsets drop to 0.
        if (drive.readCooked(volume->rootExtent, sector) == ERROR_SUCCESS && sector[0] >= 34 && sector[32] == 1 &&
            sector[33] == 0 &&
            (sector[2] | sector[3] << 8 | sector[4] << 16 | std::uint32_t{sector[5]} << 24) == volume->rootExtent)
            *relative = 0;
    }
    return DiscVolume{*volume, read};
}

std::optional<std::string> readCdFile(std::string_view dosPath, LONG* error, std::string* message) {
    const char letter = DosPath::driveLetter(dosPath);
    if (!letter) return fail(ERROR_INVALID_DRIVE, "no drive letter in " + std::string(dosPath), error, message), std::nullopt;
    auto drive = CdDrive::openLetter(letter, error, message);
    if (!drive) return std::nullopt;
    auto volume = openDiscVolume(*drive, error, message);
    if (!volume) return std::nullopt;
    std::string why;
    // Everything after the first colon is the path inside the volume.
    auto rest = dosPath.substr(dosPath.find(':') + 1);
    auto entry = iso9660::findPath(volume->read, volume->volume, rest, &why);
    if (!entry) return fail(ERROR_FILE_NOT_FOUND, std::string(dosPath) + ": " + why, error, message), std::nullopt;
    if (entry->directory) return fail(ERROR_ACCESS_DENIED, std::string(dosPath) + " is a folder", error, message), std::nullopt;
    auto data = iso9660::readFileData(volume->read, *entry, kMaxCdFileSize, &why);
    if (!data) {
        // A failed read of a file larger than kMaxCdFileSize is reported as lack of memory; any
        // other failure is reported as a read error.
        LONG code = entry->size > kMaxCdFileSize ? ERROR_NOT_ENOUGH_MEMORY : ERROR_CRC;
        return fail(code, std::string(dosPath) + ": " + why, error, message), std::nullopt;
    }
    if (error) *error = ERROR_SUCCESS;
    return data;
}

}  // namespace host::cd
