/*
 * Turns a finished job's counters into a summary record, then into eight figure texts that go
 * either to a summary target (caption, one field per figure, one warning per track cut short) or
 * into a log entry appended to a file in the start folder. MakeSummary captures the job, and
 * SummaryFigures is the single place where the figures are formatted. FillSummary and LogEntry
 * both call SummaryFigures, so the dialog and the log always show the same numbers.
 */
#include "builder/engine/build_summary.h"

#include <cstdio>
#include <fstream>

#include "builder/engine/engine_strings.h"

namespace builder::engine {

namespace {

// The log lines of the eight figures, in figure order.
constexpr std::array<unsigned, kSummaryFigures> kLogMessages{130, 131, 151, 132, 152, 153, 141, 134};

std::string number(long long value) { return std::to_string(value); }

std::string dataRatio(const SummaryRecord& r) {
    // Uncompressed data, or no data bytes on CD, leaves the ratio undefined, and the zero test
    // also guards the division.
    if (r.compression == 0 || r.dataBytesOnCd == 0) return "N/A";
    // 122880000 of 204800000 bytes written is 60 %, so the ratio is 40; a file larger than the
    // data gives a negative ratio, such as -3 at 1030000 of 1000000.
    const double ratio = 100.0 - static_cast<double>(r.bytesWritten) * 100.0 / r.dataBytesOnCd;
    return number(static_cast<long long>(ratio)) + "%";  // truncated toward zero
}

std::string audioRatio(const SummaryRecord& r) {
    if (r.audioTracksBuilt == 0 || r.bytesPerCdFrame == 0) return "N/A";
    // Integer division: 1176 bytes a frame gives 2, 588 gives 4 and 147 gives 16. The next line
    // turns those into 50 %, 75 % and 100 - 6 = 94 %.
    const std::uint32_t factor = 2352u / r.bytesPerCdFrame;
    if (factor == 0) return "N/A";  // a format larger than CD audio
    return number(100 - static_cast<int>(100u / factor)) + "%";
}

std::string timeText(std::uint32_t elapsed) {
    char text[16];
    // Subtracting 24 x whole days leaves the hours modulo 24, so 25 h prints as 01.
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", elapsed / 3600 - 24 * (elapsed / 86400),
                  elapsed / 60 % 60, elapsed % 60);
    return text;
}

}  // namespace

SummaryRecord MakeSummary(const BuildJob& job, std::uint32_t elapsed) {
    SummaryRecord r;
    r.containerPath = job.containerPath;
    r.headerBytes = job.containerPosition;
    r.elapsed = elapsed;
    // Data tracks count only when data was built.
    r.dataTracksBuilt = job.buildData ? job.dataTrackCount : 0;
    r.compression = job.compression;
    r.bytesWritten = job.bytesWritten;
    // Nothing written leaves the on-CD data bytes at 0, which makes the data ratio N/A.
    r.dataBytesOnCd = job.bytesWritten == 0 ? 0 : job.dataSectors * job.sectorSize;
    r.audioTracksBuilt = job.audioTrackCount;
    r.bytesPerCdFrame = job.bytesPerCdFrame;
    r.audioBytesOnCd = job.audioBytesDone;
    r.cutTracks = job.cutTracks;
    return r;
}

std::string CutTrackText(const BuildJob::CutTrack& cut) {
    return "Track " + std::to_string(cut.number) + " cut short: " + std::to_string(cut.stored) + " of " +
           std::to_string(cut.expected) + " sectors stored (the rest could not be read)";
}

std::array<std::string, kSummaryFigures> SummaryFigures(const SummaryRecord& r) {
    // Unsigned 32-bit sums as the figures are kept; printed as signed numbers.
    const std::uint32_t onCd = r.dataBytesOnCd + (r.audioTracksBuilt > 0 ? r.audioBytesOnCd : 0);
    const std::uint32_t inContainer = r.headerBytes + r.bytesWritten;
    // Only the bytes-per-second division uses the one-second floor; the time text still prints the
    // real 0.
    const std::uint32_t seconds = r.elapsed == 0 ? 1 : r.elapsed;
    return {number(static_cast<std::int32_t>(onCd)),
            number(static_cast<std::int32_t>(inContainer)),
            number(r.dataTracksBuilt),
            dataRatio(r),
            number(r.audioTracksBuilt),
            audioRatio(r),
            timeText(r.elapsed),
            number(static_cast<std::int32_t>(onCd / seconds))};
}

void FillSummary(const SummaryRecord& record, SummaryTarget& target) {
    target.setCaption(kEngineStrings.format(140, {record.containerPath}));
    const auto figures = SummaryFigures(record);
    // kSummaryFieldIds and the figures share the same order, so index i pairs each field with its
    // text.
    for (std::size_t i = 0; i < kSummaryFigures; ++i) target.setField(kSummaryFieldIds[i], figures[i]);
    for (const auto& cut : record.cutTracks) target.addWarning(CutTrackText(cut));
}

std::string LogEntry(const SummaryRecord& record, const std::tm& when) {
    char time[96];
    // strftime returns 0 when the text does not fit, and the buffer's contents are then
    // unspecified, so the time is left empty.
    if (std::strftime(time, sizeof time, "%I:%M%p on %A, %B %d, %Y", &when) == 0) time[0] = '\0';
    std::string entry = kEngineStrings.format(129, {record.containerPath, std::string(time)});
    const auto figures = SummaryFigures(record);
    // Each figure is an argument, never part of the pattern.
    for (std::size_t i = 0; i < kSummaryFigures; ++i) entry += kEngineStrings.format(kLogMessages[i], {figures[i]});
    // Cut-track lines are added only when the pattern lines left the entry ending in a blank line.
    if (!record.cutTracks.empty() && entry.ends_with("\n\n")) {
        // Inside the entry, before the blank line that ends it.
        entry.pop_back();
        for (const auto& cut : record.cutTracks) entry += "          " + CutTrackText(cut) + "\n";
        entry += "\n";
    }
    return entry;
}

bool AppendLog(const SummaryRecord& record, const std::filesystem::path& startDir) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Opened in append mode so each job adds one entry after the earlier ones; binary so the
    // newlines go out unchanged.
    std::ofstream log(startDir / kLogFileName, std::ios::app | std::ios::binary);
    if (!log) return false;
    log << LogEntry(record, local);
    log.flush();
    // The stream's state after the flush reports a failed write as well as a failed open.
    return static_cast<bool>(log);
}

}  // namespace builder::engine
