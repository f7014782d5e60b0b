#pragma once
// What the build engine needs from the page that runs it: the message pump
// (Cancel, Back and Pause act from there, through the engine's flags), the
// progress display, and the modal summary. The progress page implements it
// with windows; batch builds on the terminal.

#include <cstddef>
#include <string_view>

#include "builder/engine/build_job.h"
#include "builder/engine/build_summary.h"

namespace builder::engine {

class BuildPagePort {
public:
    virtual ~BuildPagePort() = default;
    // Runs whatever is waiting (button presses, timers, close requests).
    virtual void pumpMessages() = 0;
    // A job starts: progress 0, the data and audio groups shown as the job builds them.
    virtual void startJob(const BuildJob& job) = 0;
    virtual void setDataStatus(std::string_view text) = 0;
    virtual void setAudioStatus(std::string_view text) = 0;
    // The job's counters changed (called often; the display decides how
    // often to redraw). `force` after a data track and after a pause.
    virtual void showProgress(const BuildJob& job, bool force) = 0;
    // 100 % and "Complete".
    virtual void showComplete(const BuildJob& job) = 0;
    // Audio track k (0-based) of the job, the number-th of its audio tracks, starts.
    virtual void startTrack(const BuildJob& job, std::size_t k, int number) = 0;
    // The level displays during an analog capture (peak meter readings).
    virtual void showLevels(long /*left*/, long /*right*/) {}
    // The window title (the delayed-start text while waiting).
    virtual void setTitle(std::string_view title) = 0;
    // The build summary, modal: returns when it was closed.
    virtual void showSummary(const SummaryRecord& record) = 0;
};

}  // namespace builder::engine
