#pragma once
// The summary of a finished build job: eight figures in their text form,
// filled into the summary dialog's fields or appended to the build log.

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "builder/engine/build_job.h"

namespace builder::engine {

struct SummaryRecord {
    std::string containerPath;
    std::uint32_t headerBytes = 0;  // 512 or 10102
    std::uint32_t elapsed = 0;      // whole seconds, pauses not counted
    std::uint16_t dataTracksBuilt = 0;
    std::uint16_t compression = 0;
    std::uint32_t dataBytesOnCd = 0;
    std::uint32_t bytesWritten = 0;
    std::uint16_t audioTracksBuilt = 0;
    std::uint32_t bytesPerCdFrame = 0;
    std::uint32_t audioBytesOnCd = 0;
    // Tracks that ended before their end on the disc (unreadable sectors,
    // a drive lost during a track): the image holds less than the disc.
    std::vector<BuildJob::CutTrack> cutTracks;
};

// "Track 2 cut short: 84 of 169 sectors stored (the rest could not be read)".
std::string CutTrackText(const BuildJob::CutTrack& cut);

// The record of a job the engine has just finished, built in `elapsed` seconds.
SummaryRecord MakeSummary(const BuildJob& job, std::uint32_t elapsed);

inline constexpr std::size_t kSummaryFigures = 8;
// The figures' texts in order: bytes on CD, bytes in the container, data
// tracks, data ratio ("40%" or "N/A"), audio tracks, audio ratio, time
// ("00:10:00", whole days dropped) and bytes per second. Where the arithmetic
// has no answer (a ratio of no data bytes or of a format larger than CD
// audio) the ratio is "N/A"; an elapsed time of 0 counts as one second.
std::array<std::string, kSummaryFigures> SummaryFigures(const SummaryRecord& record);

// The summary dialog's fields, in the order the figures fill them.
inline constexpr std::array<int, kSummaryFigures> kSummaryFieldIds{1023, 1024, 1031, 1025, 1030, 1032, 1026, 1027};
// The summary dialog's labels of the same fields.
inline constexpr std::array<std::string_view, kSummaryFigures> kSummaryLabels{
    "Bytes available on CD", "Bytes in image file",  "Data Tracks Built",     "Data Compression Ratio",
    "Audio Tracks Built",    "Audio Compression Ratio", "Time to perform build", "Bytes per second transferred"};

// Where FillSummary puts the figures: the dialog (a later front end) or the
// terminal of a batch build.
class SummaryTarget {
public:
    virtual ~SummaryTarget() = default;
    virtual void setCaption(std::string_view caption) = 0;
    virtual void setField(int id, std::string_view text) = 0;
    // One line per track cut short, after the figures.
    virtual void addWarning(std::string_view /*text*/) {}
};

// The dialog's caption ("Caching Summary for PATH:"), its eight fields and
// a warning for every track cut short.
void FillSummary(const SummaryRecord& record, SummaryTarget& target);

// The log entry: the header line with the local time `when`, then one line
// per figure and one per track cut short; the entry ends with a blank line.
std::string LogEntry(const SummaryRecord& record, const std::tm& when);

// Appends the entry (local time now) to "Solvane build.log" in `startDir`,
// the folder the program started in. False when the file cannot be written;
// the build still counts as done.
bool AppendLog(const SummaryRecord& record, const std::filesystem::path& startDir);

}  // namespace builder::engine
