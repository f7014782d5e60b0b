#pragma once
// The build progress page of batch builds, on the terminal: a one-line
// progress bar (percent, drive, time remaining) redrawn in place on stderr
// when it is a terminal, plain status lines otherwise; the data and audio
// status lines; the summary on stdout. Ctrl-C is the page's Cancel button:
// the signal handler only sets a flag, and the message pump turns it into
// the engine's Cancel (after message 125's confirmation when a person is at
// the terminal; a SIGTERM, SIGHUP or SIGPIPE (the output's reader is gone),
// or a SIGINT without a terminal, cancels at once).

#include <chrono>
#include <cstdint>
#include <string>

#include "builder/engine/build_engine.h"
#include "builder/engine/build_ports.h"
#include "builder/engine/build_summary.h"
#include "host/win/message_box.h"

namespace builder::batch {

// The estimate arithmetic is the engine's, shared with the window page.
using engine::EstimateInput;
using engine::RemainingSeconds;

// Installs the SIGINT, SIGTERM, SIGHUP and SIGPIPE handlers that request a cancel; Restore
// puts the previous handlers back.
void InstallCancelHandlers();
void RestoreCancelHandlers();

class TerminalPage : public engine::BuildPagePort, public engine::SummaryTarget {
public:
    // Progress and status go to `errFd`, the summary to `outFd`. `interactive`:
    // a person answers at the terminal, so a Ctrl-C is confirmed first.
    TerminalPage(host::MessageBoxPort& messages, int errFd, int outFd, bool interactive);

    // The engine whose Cancel the pump calls and whose elapsed time it shows.
    void attach(engine::BuildEngine& engine) { m_engine = &engine; }
    void attach(std::nullptr_t) { m_engine = nullptr; }
    // A person (Ctrl-C) or SIGTERM cancelled the build, as against a job that failed.
    bool cancelRequested() const { return m_cancelRequested; }
    // Tracks of the built images that ended early at an unreadable sector.
    std::size_t cutTracks() const { return m_cutTracks; }

    void pumpMessages() override;
    void startJob(const engine::BuildJob& job) override;
    void setDataStatus(std::string_view text) override;
    void setAudioStatus(std::string_view text) override;
    void showProgress(const engine::BuildJob& job, bool force) override;
    void showComplete(const engine::BuildJob& job) override;
    void startTrack(const engine::BuildJob& job, std::size_t k, int number) override;
    void setTitle(std::string_view title) override;
    void showSummary(const engine::SummaryRecord& record) override;

    void setCaption(std::string_view caption) override;
    void setField(int id, std::string_view text) override;

private:
    using Clock = std::chrono::steady_clock;
    void line(int fd, const std::string& text);
    void drawBar(int percent, const std::string& remaining);
    std::string remainingText(const engine::BuildJob& job);
    void askCancel();

    host::MessageBoxPort& m_messages;
    int m_err;
    int m_out;
    bool m_interactive;
    bool m_terminal;  // errFd is a terminal: the bar is redrawn in place
    engine::BuildEngine* m_engine = nullptr;
    bool m_cancelRequested = false;
    std::size_t m_cutTracks = 0;
    char m_letter = 0;
    bool m_barShown = false;
    int m_lastPercent = -1;
    std::string m_lastRemaining;
    Clock::time_point m_lastDraw{};
    bool m_audioPhase = false;
    Clock::time_point m_audioStart{};
    std::uint32_t m_sectorsBeforeAudio = 0;
    std::string m_title;
};

}  // namespace builder::batch
