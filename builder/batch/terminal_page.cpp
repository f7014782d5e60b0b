/*
 * Shows a batch build's progress on a terminal or pipe. Signal handlers only set a flag, and
 * pumpMessages turns that flag into a cancel of the attached engine. On Ctrl-C in interactive mode
 * it asks first through the message box. Job starts, status lines, progress and completion go to
 * the error descriptor, while summary captions and fields go to the output descriptor. On a
 * terminal one bar line is redrawn in place, and any ordinary line on the error descriptor erases
 * it first; without a terminal progress is printed as whole lines.
 */
#include "builder/batch/terminal_page.h"

#include "builder/cd/image_drives.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "builder/cd/cd_strings.h"
#include "builder/cd/disc_analysis.h"
#include "builder/engine/engine_strings.h"
#include "builder/wizard/wizard_strings.h"

namespace builder::batch {

namespace {

// 1: Ctrl-C (SIGINT), 2: SIGTERM, SIGHUP or SIGPIPE (the terminal or the
// reader of the output is gone: nobody to ask); cleared when the pump has
// acted on it.
volatile std::sig_atomic_t g_cancelRequest = 0;
// Dispositions saved by InstallCancelHandlers for RestoreCancelHandlers; restoring without
// installing first would pass these value-initialized structs.
struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};
struct sigaction g_previousHup {};
struct sigaction g_previousPipe {};

void onSignal(int signal) {
    // Once a 2 is pending, a later Ctrl-C cannot lower it to 1, so a hang-up is never turned into
    // a question.
    if (signal == SIGTERM || signal == SIGHUP || signal == SIGPIPE || g_cancelRequest == 2) g_cancelRequest = 2;
    else g_cancelRequest = 1;
}

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr int kBarWidth = 30;

// Loops because write may take only part of the text; on an error or a zero-byte write it gives up
// silently.
void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;  // a closed terminal loses the display, never the build
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void InstallCancelHandlers() {
    g_cancelRequest = 0;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets blocking calls interrupted by Ctrl-C resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_previousInt);
    sigaction(SIGTERM, &action, &g_previousTerm);
    sigaction(SIGHUP, &action, &g_previousHup);
    sigaction(SIGPIPE, &action, &g_previousPipe);
}

void RestoreCancelHandlers() {
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
    sigaction(SIGHUP, &g_previousHup, nullptr);
    sigaction(SIGPIPE, &g_previousPipe, nullptr);
}

TerminalPage::TerminalPage(host::MessageBoxPort& messages, int errFd, int outFd, bool interactive)
    : m_messages(messages), m_err(errFd), m_out(outFd), m_interactive(interactive), m_terminal(::isatty(errFd) == 1) {}

void TerminalPage::line(int fd, const std::string& text) {
    // CR plus erase-line removes a bar on the same line, so the text starts in column 0 instead of
    // trailing after the bar.
    if (m_barShown && fd == m_err) writeAll(m_err, "\r\x1b[K");
    m_barShown = false;
    writeAll(fd, text + "\n");
}

void TerminalPage::pumpMessages() {
    const int request = g_cancelRequest;
    // A request waits while no engine is attached; for a job already cancelled it is dropped.
    if (request == 0 || !m_engine) return;
    g_cancelRequest = 0;
    if (m_engine->cancelled()) return;
    // Only a Ctrl-C in interactive mode asks; a 2, or any request without interaction, cancels
    // outright.
    if (request == 1 && m_interactive) {
        askCancel();
        return;
    }
    line(m_err, "solbuild: cancelling the build");
    m_cancelRequested = true;
    m_engine->Cancel();
}

void TerminalPage::askCancel() {
    line(m_err, "");
    const int answer = m_messages.show(wizard::kWizardStrings.text(125), cd::kBuilderCaption,
                                       host::MB_OKCANCEL | host::MB_ICONQUESTION);
    if (answer == host::IDOK) {
        line(m_err, "solbuild: cancelling the build");
        m_cancelRequested = true;
        m_engine->Cancel();
    }
    m_lastPercent = -1;  // redraw the bar the box pushed away
}

// Resets the per-job progress and phase state so nothing carries over from the previous job.
void TerminalPage::startJob(const engine::BuildJob& job) {
    m_letter = job.letter();
    m_lastPercent = -1;
    m_lastRemaining.clear();
    m_audioPhase = false;
    m_sectorsBeforeAudio = 0;
    // An image file's drive is this process's own: the line names the file it reads.
    const auto image = cd::AttachedImage(m_letter);
    line(m_err, std::string(1, m_letter) + ": building " + job.containerPath +
                    (image ? " from " + image->string() : std::string()));
}

void TerminalPage::setDataStatus(std::string_view text) {
    line(m_err, std::string(1, m_letter) + ": data: " + std::string(text));
}

void TerminalPage::setAudioStatus(std::string_view text) {
    line(m_err, std::string(1, m_letter) + ": audio: " + std::string(text));
}

std::string TerminalPage::remainingText(const engine::BuildJob& job) {
    if (!m_engine) return {};
    // The audio phase starts the first time the engine reports audio state 2; the sectors read by
    // then are taken as the data part.
    if (!m_audioPhase && m_engine->audioState() == 2) {
        m_audioPhase = true;
        m_audioStart = Clock::now();
        m_sectorsBeforeAudio = job.sectorsRead;
    }
    const bool dataBuilt = !job.multiTrack() || job.buildData;
    const std::uint32_t dataTotal = job.multiTrack() ? cd::SelectedSectors(job.disc, true, false) : job.disc.totalSectors;
    const std::uint32_t dataRead = m_audioPhase ? m_sectorsBeforeAudio : job.sectorsRead;
    EstimateInput in;
    in.elapsed = m_engine->elapsedSeconds();
    // Example: 1500 of 6000 data sectors gives 25; when data isn't built or its total is zero, 1
    // is passed instead. The 64-bit product keeps large counts from overflowing.
    in.dataPercent = dataBuilt && dataTotal ? static_cast<std::uint32_t>(std::uint64_t{dataRead} * 100 / dataTotal) : 1;
    in.audioPhase = m_audioPhase;
    in.audioSectorTotal = job.multiTrack() && job.buildAudio ? cd::SelectedSectors(job.disc, false, true) : 0;
    const std::uint32_t audioDone = job.sectorsRead > m_sectorsBeforeAudio ? job.sectorsRead - m_sectorsBeforeAudio : 0;
    // Rounded down to whole seconds of 75 sectors each, so 160 sectors done counts as 150.
    in.audioSectorsDone = audioDone - audioDone % 75;
    in.audioElapsed = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_audioStart).count());
    const std::int64_t r = RemainingSeconds(in);
    // A negative estimate means there is none yet, so no text is shown.
    return r >= 0 ? engine::RemainingText(static_cast<std::uint32_t>(r)) : std::string();
}

void TerminalPage::drawBar(int percent, const std::string& remaining) {
    // Example: 47% gives 47*30/100 = 14 '#' and 16 '-'; the clamp keeps both counts within 0..30.
    const int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
    char head[48];
    std::snprintf(head, sizeof head, "%c: [", m_letter);
    std::string bar = "\r\x1b[K" + std::string(head) + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(kBarWidth - filled), '-');
    char tail[32];
    std::snprintf(tail, sizeof tail, "] %3d%%  ", percent);
    writeAll(m_err, bar + tail + remaining);
    m_barShown = true;
    m_lastDraw = Clock::now();
}

void TerminalPage::showProgress(const engine::BuildJob& job, bool force) {
    if (job.disc.totalSectors == 0) return;
    const int percent = static_cast<int>(std::uint64_t{job.sectorsRead} * 100 / job.disc.totalSectors);
    if (percent >= 100) return;  // "Complete" comes from showComplete
    if (m_terminal) {
        // Redraws are throttled to one per 200 ms unless forced or m_lastPercent is -1, which
        // happens on a new job and after the cancel box.
        if (!force && m_lastPercent >= 0 && Clock::now() - m_lastDraw < kRedrawInterval) return;
        m_lastPercent = percent;
        drawBar(percent, remainingText(job));
        return;
    }
    // Without a terminal: one line for every ten per cent.
    const std::string remaining = remainingText(job);
    // Example: after 31, a call at 37 is skipped (3 == 3) and a call at 40 prints.
    if (m_lastPercent >= 0 && percent / 10 == m_lastPercent / 10) return;
    m_lastPercent = percent;
    char text[32];
    std::snprintf(text, sizeof text, "%c: %3d%%  ", m_letter, percent);
    line(m_err, text + remaining);
}

void TerminalPage::showComplete(const engine::BuildJob& job) {
    const std::string complete(*engine::kEngineStrings.find(126));
    if (m_terminal) {
        // A full bar followed by a newline leaves the finished bar on screen; the next line then
        // must not erase it.
        drawBar(100, complete);
        writeAll(m_err, "\n");
        m_barShown = false;
    } else {
        line(m_err, std::string(1, m_letter) + ": 100%  " + complete);
    }
    // Without the binary search a read error ends a track silently; say so.
    for (const auto& cut : job.cutTracks) {
        line(m_err, std::string(1, m_letter) + ": track " + std::to_string(cut.number) + " of " + job.containerPath +
                        " cut short: " + std::to_string(cut.stored) + " of " + std::to_string(cut.expected) +
                        " sectors stored (the rest could not be read)");
        // Counts across all jobs on this page, not per job.
        ++m_cutTracks;
    }
}

void TerminalPage::startTrack(const engine::BuildJob&, std::size_t, int) {}

void TerminalPage::setTitle(std::string_view title) {
    // Repeated titles are suppressed; the product name is stored, so it still counts as a repeat,
    // but it is never printed.
    if (title == m_title) return;
    m_title = title;
    if (title != engine::kProductName) line(m_err, m_title);
}

// FillSummary calls back into setCaption and setField on this page.
void TerminalPage::showSummary(const engine::SummaryRecord& record) { engine::FillSummary(record, *this); }

void TerminalPage::setCaption(std::string_view caption) { line(m_out, std::string(caption)); }

void TerminalPage::setField(int id, std::string_view text) {
    const auto& ids = engine::kSummaryFieldIds;
    const auto at = std::find(ids.begin(), ids.end(), id);
    // Ids outside kSummaryFieldIds are dropped; the position found also indexes the parallel
    // kSummaryLabels.
    if (at == ids.end()) return;
    char field[64];
    // %.*s prints exactly text.size() characters, since a string_view need not end in a null, and
    // right-aligns the text in 9 columns.
    std::snprintf(field, sizeof field, "%9.*s ", static_cast<int>(text.size()), text.data());
    line(m_out, field + std::string(engine::kSummaryLabels[static_cast<std::size_t>(at - ids.begin())]));
}

}  // namespace builder::batch
