/*
 * Runs the build engine on the GUI thread and shows its progress. run() starts a single-shot timer
 * and enters exec(); when the timer fires, build() calls BuildAll, and the engine calls back into
 * this page through its port methods (startJob, startTrack, showProgress, showSummary,
 * pumpMessages) while a second timer refreshes progress. The buttons, Escape and closing reach
 * togglePause and askCancel from inside pumpMessages. m_building separates a cancel before the
 * build from one during it, and m_ended ensures done() is called at most once. ProgressDisplay
 * decides what the title, status and bar show, and apply() writes it.
 */
#include "builder/gui/progress_page.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "builder/cd/cd_strings.h"
#include "builder/engine/engine_strings.h"
#include "builder/gui/progress_widgets.h"
#include "builder/gui/summary_dialog.h"
#include "builder/gui/wizard_page.h"
#include "builder/wizard/wizard_strings.h"

namespace builder::gui {

// Extraction during a build shows its progress on this page; the separate
// conversion dialogue is never opened.
class CBuildProgressPage::NoConversionDialog : public audio::ConversionProgressPort {
public:
    // Each port call does nothing and pump always reports false.
    void open() override {}
    void setStatusText(std::string_view) override {}
    void setProgressText(std::string_view) override {}
    bool pump() override { return false; }
    void close(int) override {}
};

namespace {

// The size is passed explicitly, so the view need not be null-terminated.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
// Looks up a numbered text in the wizard's string table.
QString wizardText(unsigned id) { return QString::fromStdString(wizard::kWizardStrings.text(id)); }

// build() waits this long after run(), so it starts from inside exec() once the page is showing.
constexpr int kBuildStartMs = 500;

}  // namespace

// Members are initialised in their declaration order in the header, and that order must hold:
// m_conversion exists before m_converter dereferences it, and m_engine comes last because it takes
// the message box, access, converter, clock and this page as its port.
CBuildProgressPage::CBuildProgressPage(engine::JobQueue& queue, const engine::BuildOptions& options,
                                       const std::filesystem::path& startDir, QWidget* parent)
    : QDialog(parent),
      m_messages(this),
      m_access(m_messages, m_clock),
      m_conversion(std::make_unique<NoConversionDialog>()),
      m_converter(m_messages, *m_conversion),
      m_engine({queue, options, m_access, m_converter, *this, m_messages, m_clock, startDir}) {
    setWindowTitle(engine::kProductName);
    setWindowIcon(ProgramIcon());
    setMinimumWidth(kPageWidth);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel;
    picture->setPixmap(SidePicture(130, 260));
    picture->setFrameShape(QFrame::StyledPanel);
    top->addWidget(picture, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    m_bar = new QProgressBar;
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    right->addWidget(m_bar);
    m_status = new QLabel(" ");
    // Wide enough for text 161 plus 8 px, so that text fits when togglePause puts it on this line.
    m_status->setMinimumWidth(m_status->fontMetrics().horizontalAdvance(wizardText(161)) + 8);
    right->addWidget(m_status);

    m_dataGroup = new QGroupBox(tr("Data Track Information"));
    auto* dataLayout = new QVBoxLayout(m_dataGroup);
    m_dataStatus = new QLabel(" ");
    dataLayout->addWidget(m_dataStatus);
    right->addWidget(m_dataGroup);
    right->addWidget(makeAudioGroup());
    right->addStretch(1);
    top->addLayout(right, 1);
    outer->addLayout(top, 1);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);

    auto* buttons = new QHBoxLayout;
    m_pause = new QPushButton(wizardText(159));
    m_back = new QPushButton(tr("< &Back"));
    m_cancel = new QPushButton(tr("&Cancel"));
    buttons->addWidget(m_pause);
    buttons->addStretch(1);
    buttons->addWidget(m_back);
    buttons->addSpacing(8);
    buttons->addWidget(m_cancel);
    // No button becomes the default, so Enter never presses Pause, Back or Cancel.
    for (QPushButton* b : {m_pause, m_back, m_cancel}) b->setAutoDefault(false);
    outer->addLayout(buttons);

    connect(m_pause, &QPushButton::clicked, this, [this] { togglePause(); });
    // Back and Cancel ask the same question; the flag only picks the result, -1 for Back and 255
    // for Cancel.
    connect(m_back, &QPushButton::clicked, this, [this] { askCancel(true); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { askCancel(false); });
    m_startTimer = new QTimer(this);
    m_startTimer->setSingleShot(true);
    m_startTimer->setInterval(kBuildStartMs);
    connect(m_startTimer, &QTimer::timeout, this, [this] { build(); });
    // Runs only while BuildAll is running: build() starts it and stops it.
    m_secondTimer = new QTimer(this);
    m_secondTimer->setInterval(1000);
    connect(m_secondTimer, &QTimer::timeout, this, [this] { everySecond(); });
    // Before the first job starts (500 ms, or a delayed start) the page
    // already shows only what that job builds.
    if (!queue.empty()) showGroupsFor(queue.front());
}

CBuildProgressPage::~CBuildProgressPage() = default;

// Puts the track time at the left and the level meters at the right; stretching column 0 keeps the
// meters at the right edge.
QWidget* CBuildProgressPage::makeAudioGroup() {
    m_audioGroup = new QGroupBox(tr("Audio Track Information"));
    auto* layout = new QGridLayout(m_audioGroup);
    m_audioStatus = new QLabel(" ");
    layout->addWidget(m_audioStatus, 0, 0, 1, 2);
    m_trackTimeWidget = new CTrackTimeWidget(m_trackTime);
    layout->addWidget(m_trackTimeWidget, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_levels = new QWidget;
    auto* levels = new QGridLayout(m_levels);
    levels->setContentsMargins(0, 0, 0, 0);
    levels->addWidget(new QLabel(tr("Analog Input Levels")), 0, 0, 1, 2, Qt::AlignHCenter);
    m_left = new CLevelMeter;
    m_right = new CLevelMeter;
    levels->addWidget(m_left, 1, 0, Qt::AlignHCenter);
    levels->addWidget(m_right, 1, 1, Qt::AlignHCenter);
    levels->addWidget(new QLabel("L"), 2, 0, Qt::AlignHCenter);
    levels->addWidget(new QLabel("R"), 2, 1, Qt::AlignHCenter);
    layout->addWidget(m_levels, 1, 1, Qt::AlignRight);
    layout->setColumnStretch(0, 1);
    return m_audioGroup;
}

// The position is both input and output: the page opens where the previous window stood, and its
// final place is written back for the next one. The result is whatever done() was given.
int CBuildProgressPage::run(std::optional<QPoint>& position) {
    if (position) move(*position);
    m_startTimer->start();
    const int result = exec();
    position = pos();
    return result;
}

void CBuildProgressPage::setRefreshInterval(std::chrono::milliseconds period) {
    m_secondTimer->setInterval(static_cast<int>(period.count()));
}

// m_ended can already be set by a cancel answered before the timer fired. BuildAll returns only
// once every job is over, and the page's events run meanwhile through pumpMessages. Clearing m_job
// stops everySecond from showing a finished job. If askCancel has already called done(), the
// engine's result is not applied.
void CBuildProgressPage::build() {
    if (m_ended) return;
    m_building = true;
    m_secondTimer->start();
    const engine::PageResult result = m_engine.BuildAll();
    m_secondTimer->stop();
    m_building = false;
    m_job = nullptr;
    if (!m_ended) {
        m_ended = true;
        done(static_cast<int>(result));
    }
}

// Returns at once when the page has ended or the engine is already cancelled, so the question is
// never asked twice. An OK that arrives after the page has ended does nothing.
void CBuildProgressPage::askCancel(bool back) {
    if (m_ended || m_engine.cancelled()) return;
    const int answer = m_messages.show(wizard::kWizardStrings.text(125), cd::kBuilderCaption,
                                       host::MB_OKCANCEL | host::MB_ICONQUESTION);
    if (answer != host::IDOK || m_ended) return;
    if (!m_building) {
        // Before the build began (or while it waits to start): end at once.
        m_startTimer->stop();
        m_ended = true;
        done(back ? -1 : 255);
        return;
    }
    // Cancel only tells the engine. The page closes now unless the audio state is 2; in that case
    // build() closes it with the engine's result once BuildAll returns.
    m_engine.Cancel(back);
    // The engine unwinds at its next poll; the page answers now.
    if (m_engine.audioState() != 2) {
        m_ended = true;
        done(back ? -1 : 255);
    }
}

// Works only during a build that is not cancelled. Pausing swaps the button to text 160 and shows
// text 161 on the status line. Resuming restores 159 and leaves the status to the next progress
// update.
void CBuildProgressPage::togglePause() {
    if (!m_building || m_engine.cancelled()) return;
    if (!m_engine.paused()) {
        m_engine.Pause();
        m_pause->setText(wizardText(160));
        m_status->setText(wizardText(161));
        return;
    }
    m_pause->setText(wizardText(159));
    m_engine.Resume();
}

// The window never closes on its own: a close request asks as Cancel does, and done() closes the
// page if the user confirms.
void CBuildProgressPage::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (!m_ended) askCancel(false);
}

void CBuildProgressPage::keyPressEvent(QKeyEvent* event) {
    // Enter does nothing on this page; Escape asks as Cancel does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    // Escape reaches QDialog, which calls reject(); reject() is overridden to askCancel(false).
    QDialog::keyPressEvent(event);
}

// The engine calls this between blocks; every button handler, timer and hook of the page runs from
// here while the build is going.
void CBuildProgressPage::pumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Stores the job for everySecond, clears the bar, the texts and the track time, and titles the
// page with the job's drive letter at 0.
void CBuildProgressPage::startJob(const engine::BuildJob& job) {
    m_job = &job;
    m_display.startJob(job);
    m_trackTime.reset();
    m_trackTimeWidget->refresh();
    m_bar->setValue(0);
    m_status->setText(" ");
    m_dataStatus->setText(" ");
    m_audioStatus->setText(" ");
    showGroupsFor(job);
    setWindowTitle(QString::fromStdString(wizard::ProgressTitle(job.letter(), 0)));
}

// Example: a multi-track job with buildData false and buildAudio true shows only the audio group,
// and its meters appear only when the method is Analog. A single-track job always shows the data
// group. The meters are reset to 0 each time.
void CBuildProgressPage::showGroupsFor(const engine::BuildJob& job) {
    const bool audio = job.multiTrack() && job.buildAudio;
    m_dataGroup->setVisible(!job.multiTrack() || job.buildData);
    m_audioGroup->setVisible(audio);
    m_levels->setVisible(audio && job.audioMethod == engine::AudioMethod::Analog);
    m_left->SetLevel(0);
    m_right->SetLevel(0);
}

void CBuildProgressPage::setDataStatus(std::string_view text) { m_dataStatus->setText(qs(text)); }

void CBuildProgressPage::setAudioStatus(std::string_view text) { m_audioStatus->setText(qs(text)); }

// Once the display has completed, nothing changes, so the page stays at its final state while the
// summary is open. The first call made while capturing starts the audio phase and records the time
// from which audioElapsed is counted.
void CBuildProgressPage::showProgress(const engine::BuildJob& job, bool force) {
    if (m_display.completed()) return;
    if (capturing() && !m_display.audioPhase()) {
        m_display.startAudioPhase(job);
        m_audioStart = std::chrono::steady_clock::now();
    }
    updateTrackTime(job);
    wizard::ProgressTimes times;
    times.elapsed = m_engine.elapsedSeconds();
    if (m_display.audioPhase())
        times.audioElapsed = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_audioStart).count());
    times.audioRemaining = m_trackTime.remainingAudio();
    if (auto view = m_display.show(job, force, times)) apply(*view);
}

// Counts sectors read since startTrack at 75 per second; for example, 225 sectors give 3 s. A
// count below the track's start gives 0 instead of wrapping.
void CBuildProgressPage::updateTrackTime(const engine::BuildJob& job) {
    if (m_trackTime.hidden() || !capturing()) return;
    const std::uint32_t done = job.sectorsRead > m_trackStartSectors ? job.sectorsRead - m_trackStartSectors : 0;
    m_trackTime.setSecondsDone(done / 75);
    m_trackTimeWidget->refresh();
}

// The title is always set; the status and the bar change only when the view carries them.
void CBuildProgressPage::apply(const wizard::ProgressView& view) {
    setWindowTitle(QString::fromStdString(view.title));
    if (view.status) m_status->setText(QString::fromStdString(*view.status));
    if (view.bar) m_bar->setValue(*view.bar);
}

void CBuildProgressPage::showComplete(const engine::BuildJob& job) { apply(m_display.complete(job)); }

// The sectors already read become the base that updateTrackTime subtracts; the track number is not
// used.
void CBuildProgressPage::startTrack(const engine::BuildJob& job, std::size_t k, int) {
    m_trackStartSectors = job.sectorsRead;
    m_trackTime.start(job.disc, k);
    m_trackTimeWidget->refresh();
}

void CBuildProgressPage::showLevels(long left, long right) {
    m_left->SetLevel(static_cast<int>(left));
    m_right->SetLevel(static_cast<int>(right));
}

void CBuildProgressPage::setTitle(std::string_view title) { setWindowTitle(qs(title)); }

// The hook is queued on the dialog, so it runs inside the dialog's exec() once it shows, and it is
// dropped if the dialog is gone by then.
void CBuildProgressPage::showSummary(const engine::SummaryRecord& record) {
    CSummaryDlg dialog(record, this);
    if (m_summaryHook) QTimer::singleShot(0, &dialog, [this, &dialog] { m_summaryHook(dialog); });
    dialog.exec();
}

// Skipped with no current job or while paused, so a paused page keeps its texts.
void CBuildProgressPage::everySecond() {
    if (m_job && !m_engine.paused()) showProgress(*m_job, false);
}

}  // namespace builder::gui
