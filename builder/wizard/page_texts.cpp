/*
 * Formats the sizes, free-space and time texts of the option pages and stores what those pages
 * choose into the job and the build options. Byte counts are divided by 1 MiB, some texts adding
 * one to round up. printfText writes a single number through snprintf into a 32-byte buffer.
 * OpenImageOptions recounts the job's tracks before filling its view, then clears any build flag
 * whose kind of track the disc lacks. The start-time helpers fill the hour, minute and day of the
 * options.
 */
#include "builder/wizard/page_texts.h"

#include <cctype>
#include <cstdio>

#include "builder/audio/audio_format.h"
#include "builder/cd/disc_analysis.h"
#include "builder/engine/engine_strings.h"
#include "container/format.h"

namespace builder::wizard {

namespace {

constexpr std::uint64_t kMiB = 1048576;

// Rounds down, so 1,572,864 bytes gives "1 MB".
std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes / kMiB) + " MB"; }

std::string printfText(const char* format, long long value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "%1!4d! MB" of a byte count: 0 below 1 MiB, else the MiB rounded up past.
std::string roundedUpMegabytes(std::uint64_t bytes) {
    // Exactly 1 MiB is not below the limit and gives 2, as 512 sectors of 2048 bytes do in the
    // tests.
    return printfText("%4lld MB", bytes < kMiB ? 0 : static_cast<long long>(bytes / kMiB + 1));
}

}  // namespace

std::string DestinationShownText(const engine::BuildJob& job) {
    std::string path = job.containerPath;
    if (path.empty()) return path;
    if (job.createFolder) {
        const std::size_t slash = path.rfind('\\');
        // slash > 2 keeps a path at a drive root, such as C:\X.TWK, from being cut back to the
        // bare drive; it falls through to the extension removal and gives C:\X.
        if (slash != std::string::npos && slash > 2) return path.substr(0, slash);
    }
    std::string upper = path;
    // The search runs on an uppercased copy so any case of the extension is found, while the erase
    // works on the original and keeps its case: D:\games.twk gives D:\games.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t ext = upper.rfind(".TWK");
    if (ext != std::string::npos) path.erase(ext, 4);
    return path;
}

std::string DriveFreeText(char letter) { return megabytes(cd::FreeBytes(std::string(1, letter) + ":\\")); }

std::string PathFreeText(const std::string& path) { return megabytes(cd::FreeBytes(path)); }

std::string DiscSizeText(const cd::DiscDescription& disc) {
    return printfText("%4lld MB", cd::SelectedBytes(disc, true, true) / kMiB + 1);
}

ImageOptionsView OpenImageOptions(engine::BuildJob& job, bool modifying) {
    // The flags are saved before the recount and written back afterwards, each kept only where the
    // disc still has tracks of that kind.
    const bool buildData = job.buildData, buildAudio = job.buildAudio;
    if (!modifying) audio::LoadAudioFormat(job.targetFormat);
    engine::CountTracks(job);
    ImageOptionsView view;
    view.freeSpace = PathFreeText(job.containerPath);
    view.discFormat = std::string(container::discKindText(job.disc.discKind));
    view.dataTracks = std::to_string(job.dataTrackCount);
    view.audioTracks = std::to_string(job.audioTrackCount);
    view.dataEnabled = job.dataTrackCount > 0;
    view.audioEnabled = job.audioTrackCount > 0;
    job.buildData = buildData && view.dataEnabled;
    job.buildAudio = buildAudio && view.audioEnabled;
    return view;
}

std::string TotalSizeText(const engine::BuildJob& job) {
    std::uint64_t bytes = 0;
    // Both products are taken in 64 bits so large sector counts cannot wrap at 32 bits.
    if (job.buildData) bytes += std::uint64_t{job.dataSectors} * job.sectorSize;
    if (job.buildAudio) bytes += std::uint64_t{job.bytesPerCdFrame} * job.audioSectors;
    return roundedUpMegabytes(bytes);
}

std::string ActualDataSizeText(const engine::BuildJob& job) {
    return std::to_string(std::uint64_t{job.sectorSize} * job.dataSectors / kMiB + 1) + " MB";
}

std::string EstimateText(std::uint32_t mb) { return printfText("%4lld MB", mb); }

void PresetDelayedStart(engine::BuildOptions& options, const std::tm& now) {
    std::tm later = now;
    later.tm_min += 2;
    // -1 lets mktime work out daylight saving for the shifted time itself.
    later.tm_isdst = -1;
    std::mktime(&later);  // carries the minutes into the hour, the day and the weekday
    options.hour = later.tm_hour;
    options.minute = later.tm_min;
    // tm_wday counts from Sunday as 0, so the stored day is 1 for Sunday and 7 for Saturday.
    options.day = later.tm_wday + 1;
}

void StoreStartTime(engine::BuildOptions& options, bool immediate, int hour, int minute, int day) {
    if (immediate) {
        options.flags |= engine::kStartImmediately;
        // With an immediate start, hour, minute and day are all stored as zero.
        options.hour = options.minute = options.day = 0;
        return;
    }
    options.flags &= ~engine::kStartImmediately;
    options.hour = hour;
    options.minute = minute;
    options.day = day;
}

std::string MinuteText(int minute) { return printfText("%02lld", minute); }

}  // namespace builder::wizard
