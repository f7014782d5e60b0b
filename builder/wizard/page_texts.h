#pragma once
// What the destination, build image options, data options and build options
// pages show and store, apart from their windows: the shown path, the size
// and free-space texts, the option pages' opening, and the delayed start's
// preset and stored time.

#include <ctime>
#include <string>

#include "builder/engine/build_job.h"
#include "builder/engine/build_options.h"

namespace builder::wizard {

// The destination page's edit on opening: the container path without its
// ".TWK" part, and with create folder on also without the folder the wizard
// made (C:\IMAGES\GAMES\GAMES.TWK shows as C:\IMAGES\GAMES). Empty without a path.
std::string DestinationShownText(const engine::BuildJob& job);

// "N MB": the free bytes of drive `letter` (the drive list's entry) / 1 MiB.
std::string DriveFreeText(char letter);
// "N MB": the free bytes on the volume of a DOS path / 1 MiB.
std::string PathFreeText(const std::string& path);
// The destination page's size field after the analysis: "%4d MB" of all
// tracks' bytes / 1 MiB + 1.
std::string DiscSizeText(const cd::DiscDescription& disc);

// What the build image options page shows.
struct ImageOptionsView {
    std::string freeSpace;    // "Available Disk Space:"
    std::string discFormat;   // the disc kind's text
    std::string dataTracks;   // "%1!d!"
    std::string audioTracks;
    bool dataEnabled = false;  // the disc has such tracks
    bool audioEnabled = false;
};
// Opening the build image options page: unless `modifying`, the job's audio
// target format is loaded from the registry; the tracks are recounted (a
// kind without data or audio tracks clears its build flag).
ImageOptionsView OpenImageOptions(engine::BuildJob& job, bool modifying);
// "Total Size (data + audio)": the bytes of what is built, "%1!4d! MB"; 0
// below 1 MiB, else bytes / 1 MiB + 1.
std::string TotalSizeText(const engine::BuildJob& job);
// "Actual Data Size:": sector size x data sectors / 1 MiB + 1, "%1!d! MB".
std::string ActualDataSizeText(const engine::BuildJob& job);
// "%4d MB", the data options page's estimate.
std::string EstimateText(std::uint32_t megabytes);

// Switching the build options page to "&Delayed" (and opening it so with
// hour, minute and day 0): the time two minutes after `now`, day 1 = Sunday.
void PresetDelayedStart(engine::BuildOptions& options, const std::tm& now);
// Next and Back of the build options page: the start time as chosen, 0, 0
// and day 0 with "&Immediate".
void StoreStartTime(engine::BuildOptions& options, bool immediate, int hour, int minute, int day);
// "%02d" of the minute field.
std::string MinuteText(int minute);

}  // namespace builder::wizard
