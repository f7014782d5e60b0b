/*
 * Runs a test dialogue that extracts one audio track of the job's disc into the test file and
 * plays that file back, showing elapsed and total time. Record and Play are toggles: the first
 * click locks the other controls through setBusy, and the second click undoes it. Extraction runs
 * inside recordTrack while the converter pumps Qt events, so a second Record click arrives as a
 * nested onRecord that stops the converter. A one-second timer advances the time display, and a 20
 * ms timer polls the player and its window. initialise must run before the dialogue is used.
 */
#include "builder/gui/digital_test_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "builder/audio/audio_format.h"
#include "builder/audio/audio_options.h"
#include "builder/gui/audio_options_page_strings.h"
#include "builder/wizard/progress_display.h"
#include "host/drives/dos_path.h"

namespace builder::gui {

namespace hs = host::sound;

CDigitalTestDlg::CDigitalTestDlg(AudioOptionsPageCore& page, QWidget* parent)
    : QDialog(parent), m_page(page), m_window(std::make_unique<Window>(*this)), m_player(page.services().messages) {
    setWindowTitle(QString::fromStdString(kAudioPageStrings.format(216, {kProductTitle})));
    setWindowIcon(style()->standardIcon(QStyle::SP_MediaVolume));
    m_grid = new QGridLayout(this);
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(48, 48));
    m_grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    auto* trackLabel = new QLabel(tr("Audio &Track"));
    m_grid->addWidget(trackLabel, 0, 1);
    m_tracks = new QComboBox;
    trackLabel->setBuddy(m_tracks);
    m_grid->addWidget(m_tracks, 0, 2);
    m_time = new QLabel("00:00 / 00:00");
    m_time->setFrameShape(QFrame::Panel);
    m_time->setFrameShadow(QFrame::Sunken);
    m_grid->addWidget(m_time, 1, 1, 1, 2);
    m_record = new QPushButton(tr("&Record"));
    m_play = new QPushButton(tr("&Play"));
    m_exit = new QPushButton(tr("Exit"));
    m_wavFormat = new QPushButton(tr("Wav Fmt"));
    m_play->setEnabled(false);
    auto* buttons = new QVBoxLayout;
    for (auto* b : {m_record, m_play, m_wavFormat, m_exit}) buttons->addWidget(b);
    buttons->addStretch();
    m_grid->addLayout(buttons, 0, 3, 4, 1);
    m_format = new QLabel;
    m_format->setFrameShape(QFrame::Panel);
    m_format->setFrameShadow(QFrame::Sunken);
    m_grid->addWidget(m_format, 2, 1, 1, 2);
    m_help = new QLabel(tr("1) Select a track and use RECORD. \n2) Use PLAY to listen to WAV file.\n\n"
                           "Note:  The WAV output format can be adjusted\n to save disc space but may affect "
                           "sound quality by changing the sample rate."));
    m_grid->addWidget(m_help, 3, 1, 1, 2);
    connect(m_record, &QPushButton::clicked, this, &CDigitalTestDlg::onRecord);
    connect(m_play, &QPushButton::clicked, this, &CDigitalTestDlg::onPlay);
    connect(m_exit, &QPushButton::clicked, this, &CDigitalTestDlg::onExit);
    connect(m_wavFormat, &QPushButton::clicked, this, &CDigitalTestDlg::onWavFormat);
    // Runs only while recording or playing; onSecond turns each tick into the time display.
    m_secondTimer.setInterval(1000);
    connect(&m_secondTimer, &QTimer::timeout, this, [this] { onSecond(); });
    // Started in initialise and never stopped here, so player notifications are handled for as
    // long as the dialogue is open.
    m_deviceTimer.setInterval(20);
    connect(&m_deviceTimer, &QTimer::timeout, this, [this] { pollDevices(); });
}

CDigitalTestDlg::~CDigitalTestDlg() = default;

// Shows the current target format, derives the test file's path from the job's container path,
// lists the tracks and starts device polling; it always returns true here, and overrides may
// return false.
bool CDigitalTestDlg::initialise() {
    std::string text;
    audio::DescribeAudioFormat(m_page.job().targetFormat, text);
    m_format->setText(QString::fromStdString(text));
    m_testFile = audio::TestFilePath(m_page.job().containerPath);
    const auto& disc = m_page.job().disc;
    // Bounded by both the declared track count and the stored entries, and tracks with bit 0x40
    // set in their type are skipped. Each item shows a 1-based number and stores the 0-based
    // index, so k=2 appears as number 3 with data 2.
    for (std::size_t k = 0; k < disc.trackCount && k < disc.tracks.size(); ++k)
        if ((disc.tracks[k].type & 0x40) == 0)
            m_tracks->addItem(QString::fromStdString(kAudioPageStrings.format(188, {static_cast<int>(k + 1)})),
                              static_cast<int>(k));
    if (m_tracks->count() > 0) m_tracks->setCurrentIndex(0);
    setTrackTime(0);
    m_deviceTimer.start();
    return true;
}

// m_testFile is in DOS form; when it cannot be mapped to a host path, the string is used
// unchanged.
std::filesystem::path CDigitalTestDlg::testPath() const {
    return host::DosPath::toHost(m_testFile).value_or(std::filesystem::path(m_testFile));
}

// The selected item's data is the disc track index, so the total always follows the current
// selection, while the elapsed part is replaced by seconds.
void CDigitalTestDlg::setTrackTime(std::uint32_t seconds) {
    const int k = m_tracks->currentData().toInt();
    m_trackSeconds = wizard::TrackSeconds(m_page.job().disc.tracks[static_cast<std::size_t>(k)]);
    m_seconds = seconds;
    m_time->setText(QString::fromStdString(wizard::TestTimeText(m_seconds, m_trackSeconds)));
}

// Every control except toggle changes state, so the running action can still be stopped, and
// toggle is relabelled with string text.
void CDigitalTestDlg::setBusy(bool busy, QPushButton* toggle, int text) {
    for (auto* w : std::initializer_list<QWidget*>{m_record, m_play, m_exit, m_wavFormat, m_tracks})
        if (w != toggle) w->setEnabled(!busy);
    toggle->setText(QString::fromStdString(kAudioPageStrings.text(static_cast<unsigned>(text))));
}

void CDigitalTestDlg::onRecord() {
    // A click while recording is the stop request; it may arrive nested inside recordTrack because
    // the converter pumps events.
    if (m_recording) return stopRecording();
    if (m_tracks->count() == 0) return;
    m_recording = true;
    setBusy(true, m_record, 179);
    m_lastSectors = 0;
    setTrackTime(0);
    m_secondTimer.start();
    // Blocks until extraction ends or is stopped; meanwhile onSecond updates the time from the
    // converter's sector count.
    const bool ok = recordTrack(static_cast<std::size_t>(m_tracks->currentData().toInt()), testPath());
    // If a nested click already ran stopRecording, m_recording is false and nothing remains to
    // undo; otherwise the controls are restored below.
    if (!ok && !m_recording) return;
    if (m_recording) stopRecording();
}

bool CDigitalTestDlg::recordTrack(std::size_t index, const std::filesystem::path& file) {
    auto& job = m_page.job();
    auto& converter = m_page.services().converter;
    // The pump lets Qt deliver clicks and timer ticks while ExtractTrack runs, which is how Record
    // can stop it.
    converter.setMessagePump([] { QApplication::processEvents(); });
    converter.resetCounters();
    const auto& t = job.disc.tracks[index];
    return converter.ExtractTrack(m_page.services().access, job.letter(), job.targetFormat, file, t.start, t.end, false);
}

void CDigitalTestDlg::stopRecording() {
    m_recording = false;
    setBusy(false, m_record, 180);
    m_play->setEnabled(true);
    m_secondTimer.stop();
    m_page.services().converter.stop();
    // The final time comes from the sectors actually read, at 75 sectors per second of CD audio:
    // 1000 sectors give 13 seconds.
    setTrackTime(static_cast<std::uint32_t>(m_page.services().converter.sectorsRead() / 75));
}

void CDigitalTestDlg::onPlay() {
    // Reached on the second click or on a successful end-of-playback notice; it closes the player
    // and restores the controls.
    if (m_playing) {
        m_playing = false;
        setBusy(false, m_play, 181);
        m_player.close();
        m_secondTimer.stop();
        return;
    }
    setTrackTime(0);
    // If opening or starting fails, the controls stay as they were and no timer runs.
    if (!m_player.open(testPath()) || !m_player.play(m_window.get())) return;
    m_playing = true;
    setBusy(true, m_play, 179);
    m_secondTimer.start();
}

void CDigitalTestDlg::onSecond() {
    // During playback, or when no recording is running, the display just counts one second per
    // tick.
    if (m_playing || !m_recording) return setTrackTime(m_seconds + 1);
    // While recording, progress is rounded down to a multiple of 75. With m_lastSectors 825 and
    // 1000 sectors read, sectors is 975, which reaches 900, so the time advances by 2 and
    // m_lastSectors becomes 975.
    const std::uint64_t sectors = m_page.services().converter.sectorsRead() / 75 * 75;
    if (sectors >= m_lastSectors + 75) {
        setTrackTime(m_seconds + static_cast<std::uint32_t>((sectors - m_lastSectors) / 75));
        m_lastSectors = sectors;
    }
}

bool CDigitalTestDlg::soundMessage(const hs::SoundMessage& m) {
    // Any completion notice from this player's device is consumed; only a successful one during
    // playback turns playback off through onPlay.
    if (m.message == hs::MM_MCINOTIFY && m.device == m_player.deviceId()) {
        if (m.flags == hs::MCI_NOTIFY_SUCCESSFUL && m_playing) onPlay();
        return true;
    }
    return false;
}

// The player polls first and then the window dispatches; Window::handle forwards messages to
// soundMessage.
void CDigitalTestDlg::pollDevices() {
    m_player.poll();
    m_window->dispatch();
}

// After the chooser returns, the label is refreshed from the job, so it shows whatever format the
// chooser left there.
void CDigitalTestDlg::onWavFormat() {
    audio::ChooseAudioFormat(m_page.job().targetFormat, m_page.services().chooser, m_page.services().messages,
                             m_page.modifying());
    std::string text;
    audio::DescribeAudioFormat(m_page.job().targetFormat, text);
    m_format->setText(QString::fromStdString(text));
}

void CDigitalTestDlg::onExit() {
    std::error_code ec;
    // The error_code overload keeps a missing test file from throwing; this button removes the
    // file on every exit.
    std::filesystem::remove(testPath(), ec);
    accept();
}

}  // namespace builder::gui
