// The disc-image backend of a source CD-ROM drive, and the choice of backend.

#include "host/drives/cd_drive.h"

#include <sys/stat.h>

#include "host/drives/cd_image.h"
#include "host/drives/drives.h"

namespace host::cd {

namespace {

// Builds the four control bits of a TOC entry: 0x4 for a data track, 0x2 when digital copy is
// permitted, and 0x1 (pre-emphasis) and 0x8 (four channels) only for audio tracks. An audio track
// with copy permission and pre-emphasis gives 0x3.
std::uint8_t controlOf(const CueTrack& track) {
    std::uint8_t control = isDataMode(track.mode) ? 0x4 : 0x0;
    if (track.digitalCopyPermitted) control |= 0x2;
    if (track.preEmphasis && !isDataMode(track.mode)) control |= 0x1;
    if (track.fourChannel && !isDataMode(track.mode)) control |= 0x8;
    return control;
}

// A CdDrive over an opened CdImage, which it owns; every read checks the track mode at the LBA
// before reading.
class ImageDrive : public CdDrive {
public:
    ImageDrive(std::unique_ptr<CdImage> image, std::filesystem::path path)
        : m_image(std::move(image)), m_path(std::move(path)) {}

    // Reports the image's cue layout; ADR is always 1 and the lead-out is the layout's leadoutLba.
    LONG readToc(Toc* toc) override {
        const auto& sheet = m_image->layout();
        Toc t;
        t.firstTrack = static_cast<std::uint8_t>(sheet.tracks.front().number);
        t.lastTrack = static_cast<std::uint8_t>(sheet.tracks.back().number);
        t.leadOutLba = sheet.leadoutLba;
        // Zero before the first track, so the first track never counts as a session change and a
        // one-session image keeps lastSessionStart at 0.
        int previousSession = 0;
        for (const auto& track : sheet.tracks) {
            t.tracks.push_back(TocTrack{static_cast<std::uint8_t>(track.number), controlOf(track), 1, track.startLba,
                                        static_cast<std::uint8_t>(track.session)});
            // Each session change overwrites the value, so it ends at the first track of the last
            // session: sessions 1,1,2 starting at 0, 5000, 20000 give 20000.
            if (previousSession && track.session != previousSession) t.lastSessionStart = track.startLba;
            previousSession = track.session;
        }
        *toc = std::move(t);
        return ERROR_SUCCESS;
    }

    // Needs a data track at the LBA, then reads the user data into a 2352-byte scratch buffer so
    // any mode's payload fits.
    LONG readCooked(std::uint32_t lba, unsigned char* out) override {
        const CueTrack* track = m_image->trackAt(lba);
        if (!track) return ERROR_SECTOR_NOT_FOUND;
        if (!isDataMode(track->mode)) return ERROR_INVALID_FUNCTION;
        unsigned char sector[2352];
        std::size_t got = 0;
        LONG rc = m_image->readSector(lba, SectorFormat::UserData, sector, sizeof sector, &got);
        if (rc != ERROR_SUCCESS) return rc;
        // A Mode 2 Form 2 sector holds 2324 bytes; a cooked read hands out the first 2048.
        std::copy(sector, sector + 2048, out);
        return ERROR_SUCCESS;
    }

    LONG readCookedRun(std::uint32_t lba, std::uint32_t count, unsigned char* out) override {
        const LONG rc = m_image->readUserDataRun(lba, count, out);
        // ERROR_NOT_SUPPORTED means the image cannot read the run in one piece, so it falls back
        // to one readCooked per sector; any other status, success or failure, is returned as the
        // image gave it.
        return rc == ERROR_NOT_SUPPORTED ? CdDrive::readCookedRun(lba, count, out) : rc;
    }

    LONG readRaw(std::uint32_t lba, RawMode mode, unsigned char* out) override {
        const CueTrack* track = m_image->trackAt(lba);
        if (!track) return ERROR_SECTOR_NOT_FOUND;
        // Cdda must hit an audio track and XaForm2 a data track; a mismatch either way is
        // ERROR_INVALID_FUNCTION.
        if (isDataMode(track->mode) != (mode == RawMode::XaForm2)) return ERROR_INVALID_FUNCTION;
        std::size_t got = 0;
        return m_image->readSector(lba, SectorFormat::Raw, out, 2352, &got);
    }

    std::string describe() const override { return m_path.string(); }

private:
    std::unique_ptr<CdImage> m_image;
    std::filesystem::path m_path;
};

}  // namespace

std::unique_ptr<CdDrive> openImageDrive(const std::filesystem::path& image, std::string* error) {
    auto opened = CdImage::open(image, error);
    if (!opened) return nullptr;
    return std::make_unique<ImageDrive>(std::move(opened), image);
}

// Sector i lands at i x 2048 bytes, computed in size_t. Sectors before a failure stay written in
// `out`.
LONG CdDrive::readCookedRun(std::uint32_t lba, std::uint32_t count, unsigned char* out) {
    for (std::uint32_t i = 0; i < count; ++i)
        if (LONG rc = readCooked(lba + i, out + std::size_t{i} * 2048); rc != ERROR_SUCCESS) return rc;
    return ERROR_SUCCESS;
}

std::unique_ptr<CdDrive> CdDrive::open(const std::filesystem::path& path, std::string* error) {
    struct stat st {};
    // Only a path that exists and is a block or character device goes to the Linux backend;
    // anything else, including a path that stat cannot reach, goes to the image backend, which
    // reports the fault.
    if (::stat(path.c_str(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))) return openLinuxDrive(path, error);
    return openImageDrive(path, error);
}

std::unique_ptr<CdDrive> CdDrive::openLetter(char letter, LONG* error, std::string* message) {
    auto target = Drives::rawTarget(letter);
    if (!target) {
        if (error) *error = ERROR_INVALID_DRIVE;
        // Both out-parameters are optional. A letter without a raw target gives
        // ERROR_INVALID_DRIVE, and a target that fails to open gives ERROR_NOT_READY with the
        // backend's reason.
        if (message) *message = std::string("drive ") + letter + ": is no source CD-ROM drive";
        return nullptr;
    }
    std::string why;
    auto drive = open(*target, &why);
    if (!drive) {
        if (error) *error = ERROR_NOT_READY;
        if (message) *message = why;
    }
    return drive;
}

}  // namespace host::cd
