#include "builder/batch/job_setup.h"

#include <cstdio>

#include "builder/audio/audio_format.h"
#include "builder/cd/disc_analysis.h"
#include "builder/cd/image_drives.h"
#include "builder/engine/build_targets.h"
#include "builder/engine/engine_strings.h"
#include "builder/wizard/destination.h"
#include "common/drive_discovery.h"
#include "common/drive_service.h"
#include "common/product_key.h"
#include "host/drives/device.h"
#include "host/drives/dos_path.h"
#include "host/drives/drives.h"
#include "host/registry/system.h"

namespace builder::batch {

namespace {

std::string driveName(char letter) { return std::string(1, letter) + ":"; }

// Answers the analysis's Yes/No question (whether to read XA sectors) with
// Yes when the job asked for it; every other box goes to the console.
class XaAnswer : public host::MessageBoxPort {
public:
    XaAnswer(host::MessageBoxPort& inner, bool yes) : m_inner(inner), m_yes(yes) {}
    int show(std::string_view text, std::string_view caption, host::UINT type) override {
        if (!m_yes || (type & host::MB_TYPEMASK) != host::MB_YESNO) return m_inner.show(text, caption, type);
        std::fprintf(stderr, "%.*s: %.*s Yes (--accept-xa)\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
        return host::IDYES;
    }

private:
    host::MessageBoxPort& m_inner;
    bool m_yes;
};

PreparedJob fail(std::string error, bool usage) { return {std::nullopt, std::move(error), usage}; }

// The source page's checks of a drive: nothing when it may be imaged.
// `labelRead` is false for a disc without a file system. `source` names the
// drive or the image file in messages.
std::optional<PreparedJob> checkSourceDrive(char letter, const std::string& source, std::string& label,
                                            bool& labelRead) {
    const std::string root = driveName(letter) + "\\";
    if (host::GetDriveType(root) != host::DRIVE_CDROM) return fail(source + " is not a CD-ROM drive", true);
    if (common::FindVirtualDrives(host::System::kind()).unitOf(letter) >= 0)
        return fail(source + " is one of Solvane's virtual drives, not a source CD-ROM drive", true);
    char name[64] = {};
    if (host::GetVolumeInformation(root, name, sizeof name, nullptr, nullptr, nullptr, nullptr, 0)) {
        label = name;
        labelRead = true;
        return std::nullopt;
    }
    // A disc without a file system (an audio CD) has no label but is there.
    if (host::GetLastError() == static_cast<host::DWORD>(host::ERROR_UNRECOGNIZED_VOLUME)) return std::nullopt;
    return fail(source + " holds no disc", false);
}

// The build image options page and the data options page, from the request.
std::optional<PreparedJob> applyOptions(const JobRequest& request, const std::string& disc, engine::BuildJob& job) {
    if (request.audioFormat) job.targetFormat = *request.audioFormat;
    else audio::LoadAudioFormat(job.targetFormat);
    engine::CountTracks(job);
    // The audio options page's values: the method and the pre-cache option.
    const bool analog = request.analog.value_or(common::readBuilderDword("AudioMethod") == 2);
    job.audioMethod = analog ? engine::AudioMethod::Analog : engine::AudioMethod::Digital;
    job.preCache = common::readBuilderDword("PreCacheAnalog") == 1;
    if (request.noData) job.buildData = false;
    if (request.noAudio) job.buildAudio = false;
    // A one-track data disc is copied whatever the data setting says.
    if (!job.buildData && !job.buildAudio && job.multiTrack())
        return fail(disc + " leaves nothing to build (it has " +
                        std::to_string(job.dataTrackCount) + " data and " + std::to_string(job.audioTrackCount) +
                        " audio tracks)",
                    false);
    job.compression = request.compress && !job.rawDataTracks() ? 1 : 0;
    if (request.ignoreErrors) job.options |= engine::kIgnoreErrorsOption;
    job.description = request.description.value_or(job.disc.volumeLabel).substr(0, engine::kMaxDescription);
    return std::nullopt;
}

bool deviceAnswers(const std::string& name) {
    host::HANDLE handle = host::CreateFile(name, host::GENERIC_READ, host::FILE_SHARE_READ, nullptr,
                                           host::OPEN_EXISTING, 0, nullptr);
    if (handle == host::INVALID_HANDLE_VALUE) return false;
    host::CloseHandle(handle);
    return true;
}

}  // namespace

bool EnsureCdService(char letter, std::string* error) {
    const bool nt = host::System::kind() == host::VER_PLATFORM_WIN32_NT;
    const std::string device = nt ? "\\\\.\\" + driveName(letter) : cd::Win95CdDevice(letter);
    if (deviceAnswers(device)) return true;
    std::string message;
    if (common::ensureServiceRunning({}, std::chrono::seconds(15), &message) != host::ERROR_SUCCESS) {
        *error = "the drive service that reads drive " + driveName(letter) + " is not running: " + message;
        return false;
    }
    return true;
}

PreparedJob PrepareJob(const JobRequest& request, host::MessageBoxPort& messages, cd::Clock& clock,
                       char chosenDrive) {
    char letter = request.letter;
    std::string source = "drive " + driveName(letter);
    if (!request.image.empty()) {
        std::string error;
        letter = cd::AttachImage(request.image, &error);
        if (!letter) return fail(error, true);
        source = request.image.string() + ":";
    }
    // Refusals after the analysis name the disc by where it was read from.
    const std::string disc = request.image.empty() ? "the disc in drive " + driveName(letter)
                                                   : "the disc image " + request.image.string();
    std::string label;
    bool labelRead = false;
    if (auto refused = checkSourceDrive(letter, source, label, labelRead)) return *refused;
    std::string error;
    if (!EnsureCdService(letter, &error)) return fail(error, false);

    engine::BuildJob job = engine::NewJob(request.makeFolder.value_or(common::readBuilderDword("CreateFolder") != 0));
    job.disc.driveNumber = static_cast<std::uint8_t>(letter - 0x40);
    job.disc.volumeLabel = label;
    job.disc.binarySearch = request.binarySearch.value_or(common::readBuilderDword("BinaryScanMethod") != 0);
    XaAnswer answers(messages, request.acceptXa);
    cd::CdAccess access(answers, clock);
    cd::RecordingProgress progress;
    switch (cd::AnalyseDisc(access, job.disc, progress)) {
    case cd::AnalysisResult::Done: break;
    case cd::AnalysisResult::Cancel:
        return fail("the table of contents of " + disc + " cannot be read", false);
    case cd::AnalysisResult::BackToSource:
        return fail(disc +
                        " was not analysed (No to reading XA sectors; --accept-xa answers Yes)",
                    false);
    }
    // The build recognises a data disc by its label; without one it would
    // ask for the disc forever.
    if (cd::HasDataTrack(job.disc) && !labelRead)
        return fail(disc + " has a data track but its ISO 9660 volume label "
                    "cannot be read",
                    false);
    if (auto refused = applyOptions(request, disc, job)) return *refused;

    const wizard::DestinationResult destination = wizard::CheckDestination(request.path, chosenDrive, job.createFolder != 0);
    if (destination.messageId == 145) {
        // Name the Linux folder too: a new host root has no such folder yet.
        const std::string folder = destination.path.substr(0, destination.path.rfind('\\'));
        const auto hostFolder = host::DosPath::toHost(folder);
        return fail(request.path + ": " + destination.message + " (" + folder +
                        (hostFolder ? ", the folder " + hostFolder->string() : "") + ")",
                    true);
    }
    if (!destination.ok()) return fail(request.path + ": " + destination.message, true);
    job.containerPath = destination.path;
    if (job.multiTrack()) {
        if (auto tooLong = engine::WavPathTooLong(job))
            return fail(request.path + ": " + engine::kEngineStrings.format(901, {*tooLong}), true);
    }
    // A batch build never replaces a file: an image or another image's audio
    // track may be under that name.
    if (const auto existing = engine::ExistingTargets(job); !existing.empty()) {
        std::string names;
        for (const std::string& name : existing) names += (names.empty() ? "" : ", ") + name;
        return fail(names + (existing.size() == 1 ? " exists" : " exist") +
                        " and a batch build never replaces a file (move it away or choose another image name)",
                    false);
    }
    return {std::move(job), {}, false};
}

}  // namespace builder::batch
