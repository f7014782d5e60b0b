/*
 * Builds the source page's list of drives and applies the chosen entry to a build job.
 * ScanSourceDrives walks the letters A to Z and keeps each present CD-ROM drive that is not a
 * virtual drive and that either reports free space or holds a non-data track. ChooseSourceDrives
 * repeats the scan behind a Retry/Cancel message until something is found. ChooseImageFile
 * attaches an image as a drive and rescans to find its entry. SourceSelection and ApplySource both
 * depend on the " (X:)" tail of the entry text.
 */
#include "builder/wizard/source_drives.h"

#include "builder/cd/cd_strings.h"
#include "builder/cd/image_drives.h"
#include "builder/wizard/wizard_strings.h"
#include "common/drive_discovery.h"
#include "host/drives/cd_drive.h"
#include "host/drives/drives.h"
#include "host/registry/system.h"

namespace builder::wizard {

namespace {

// A disc of audio tracks only has no file system to ask for its free space,
// yet the builder images it: its table of contents is there.
bool holdsAudioTracks(char letter) {
    host::LONG error = host::ERROR_SUCCESS;
    const auto drive = host::cd::CdDrive::openLetter(letter, &error);
    host::cd::Toc toc;
    // Any failure to open the drive or read its table of contents counts as no audio tracks.
    if (!drive || drive->readToc(&toc) != host::ERROR_SUCCESS) return false;
    // A single non-data track is enough. A disc of data tracks only must be offered through its
    // free space instead.
    for (const auto& track : toc.tracks)
        if (!track.isData()) return true;
    return false;
}

}  // namespace

SourceScan ScanSourceDrives() {
    SourceScan scan;
    const common::DriveList virtualDrives = common::FindVirtualDrives(host::System::kind());
    const host::DWORD present = host::GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        // Bit 0 of the mask is A:, so G: is bit 6. Letters mapped to a virtual drive are skipped
        // even if they are CD-ROM drives.
        if (!(present & (1u << (letter - 'A'))) || virtualDrives.unitOf(letter) >= 0) continue;
        const std::string root = std::string(1, letter) + ":\\";
        if (host::GetDriveType(root) != host::DRIVE_CDROM) continue;
        // Set before the disc checks, so a drive without a disc switches the empty-list message
        // from 138 to 139.
        scan.anyCdDrive = true;
        char label[64] = {};
        // A failed query leaves an empty label, which gives the text " (G:)".
        if (!host::GetVolumeInformation(std::string(1, letter) + ":", label, sizeof label, nullptr, nullptr, nullptr,
                                        nullptr, 0))
            label[0] = '\0';
        host::DWORD a = 0, b = 0, c = 0, d = 0;
        // The free-space figures are discarded and only success counts. The audio check runs only
        // when the query fails.
        if (!host::GetDiskFreeSpace(root, &a, &b, &c, &d) && !holdsAudioTracks(letter)) continue;
        scan.entries.push_back({letter, label, std::string(label) + " (" + letter + ":)"});
    }
    return scan;
}

std::optional<std::vector<SourceEntry>> ChooseSourceDrives(host::MessageBoxPort& messages) {
    for (;;) {
        SourceScan scan = ScanSourceDrives();
        if (!scan.entries.empty()) return std::move(scan.entries);
        // Any answer other than Retry ends the loop with nullopt.
        const unsigned id = scan.anyCdDrive ? 139 : 138;
        if (messages.show(kWizardStrings.text(id), cd::kBuilderCaption, host::MB_RETRYCANCEL) != host::IDRETRY)
            return std::nullopt;
    }
}

std::optional<ImageSourceChoice> ChooseImageFile(const std::filesystem::path& image, std::string* error) {
    const char letter = cd::AttachImage(image, error);
    if (!letter) return std::nullopt;
    // The whole rescan is returned, so the drives already offered stay in the list next to the
    // image's drive.
    ImageSourceChoice choice{ScanSourceDrives().entries, -1};
    for (std::size_t i = 0; i < choice.entries.size(); ++i)
        if (choice.entries[i].letter == letter) choice.selected = static_cast<int>(i);
    // The image attached, but its drive did not pass the scan's disc checks.
    if (choice.selected < 0) {
        *error = image.string() + ": the image holds neither a readable data track nor audio tracks";
        return std::nullopt;
    }
    return choice;
}

int SourceSelection(const std::vector<SourceEntry>& entries, const engine::BuildJob& job) {
    if (entries.empty()) return -1;
    // Drive number 0 means the job has no drive yet, so the first entry is chosen.
    if (job.disc.driveNumber != 0) {
        const std::string tag = std::string("(") + job.letter() + ":)";
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].text.find(tag) != std::string::npos) return static_cast<int>(i);
    }
    return 0;
}

void ApplySource(engine::BuildJob& job, const std::string& text, bool binarySearch) {
    // Text shorter than the five-character " (X:)" tail leaves the drive and label untouched; only
    // the binary search flag is applied.
    if (text.size() >= 5) {
        // For "GAMES (G:)" (10 characters), index 7 is 'G' and the label is "GAMES".
        const char letter = text[text.size() - 3];
        if (letter != job.letter()) {
            job.containerPath.clear();
            job.buildData = job.buildAudio = true;
        }
        // Drive numbers count A: as 1 ('A' is 0x41), so G: is 7.
        job.disc.driveNumber = static_cast<std::uint8_t>(letter - 0x40);
        job.disc.volumeLabel = text.substr(0, text.size() - 5);
    }
    job.disc.binarySearch = binarySearch;
}

}  // namespace builder::wizard
