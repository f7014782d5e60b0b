/*
 * Extends the digital test dialogue for analog capture. Tracks are recorded through the sound card
 * by a CAnalogCapture, while a CMixer drives three vertical sliders and a peak-level bar.
 * initialise must open the capture and the mixer before the base dialogue initialises; then it
 * binds each slider to a mixer control and loads it from the stored or job level. A slider move
 * writes to the mixer and, through StoreLevel, to the job and builder key. Mixer change messages
 * come back through soundMessage into refreshSlider.
 */
#include "builder/gui/analog_test_dlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include "builder/audio/audio_options.h"
#include "builder/gui/audio_options_page_strings.h"
#include "common/product_key.h"

namespace builder::gui {

namespace hs = host::sound;

namespace {
// Both arrays are indexed by Level's value, in the same order as the job's levels in initialise:
// wave output, input, master.
const char* const kLevelValues[] = {audio::kWaveFadeValue, audio::kCdFadeValue, audio::kPlayFadeValue};
const char* const kSliderNames[] = {"WAVE\noutput", "Input\nLevel", "Master\nVolume"};
}  // namespace

CAnalogTestDlg::CAnalogTestDlg(AudioOptionsPageCore& page, QWidget* parent)
    : CDigitalTestDlg(page, parent), m_card(page.card()),
      m_capture(page.services().messages, page.services().converter, m_card), m_mixer(page.services().messages, m_card) {
    setWindowTitle(QString::fromStdString(kAudioPageStrings.format(215, {kProductTitle})));
    auto* sliders = new QHBoxLayout;
    // Built in this order, so the row shows master, input and wave output from left to right, then
    // the peak bar.
    for (Level level : {Level::Master, Level::CdInput, Level::WaveOut}) {
        auto* column = new QVBoxLayout;
        auto* s = new QSlider(Qt::Vertical);
        s->setInvertedAppearance(true);  // position 0 at the top: loud
        s->setTickPosition(QSlider::TicksBothSides);
        s->setMinimumHeight(110);
        column->addWidget(s, 1, Qt::AlignHCenter);
        auto* label = new QLabel(tr(kSliderNames[static_cast<int>(level)]));
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label);
        sliders->addLayout(column);
        m_sliders[static_cast<std::size_t>(level)] = s;
        // sliderMoved covers dragging; actionTriggered covers clicks on the groove and keys, when
        // sliderPosition already holds the new position but value does not yet.
        connect(s, &QSlider::sliderMoved, this, [this, level](int p) { sliderMoved(level, p); });
        connect(s, &QSlider::actionTriggered, this, [this, level, s](int) { sliderMoved(level, s->sliderPosition()); });
    }
    m_level = new QProgressBar;
    m_level->setOrientation(Qt::Vertical);
    m_level->setTextVisible(false);
    // Filled from the left channel of the peak meter every 100 ms.
    m_level->setRange(0, 32768);
    sliders->addWidget(m_level);
    m_grid->addLayout(sliders, 0, 4, 4, 1);
    m_help->setText(tr("1) Select a track and use RECORD to capture\n2) Use PLAY to listen to resulting WAV file\n"
                       "3) MASTER VOLUME adjusts CD output volume\n4) INPUT LEVEL adjusts WAVE input level\n"
                       "5) WAVE OUTPUT adjusts playback volume"));
    // Drops the base dialogue's handlers for Exit so that onExitAnalog runs instead; it stops the
    // meter and closes the mixer before the base onExit.
    disconnect(m_exit, nullptr, this, nullptr);
    connect(m_exit, &QPushButton::clicked, this, &CAnalogTestDlg::onExitAnalog);
    m_meterTimer.setInterval(100);
    // The timer is started only in initialise, and only when the mixer has a peak meter.
    connect(&m_meterTimer, &QTimer::timeout, this, [this] { m_level->setValue(m_mixer.readPeakMeter().left); });
}

CAnalogTestDlg::~CAnalogTestDlg() {
    if (m_recording) m_capture.stop(true);
    m_mixer.close();
}

bool CAnalogTestDlg::initialise() {
    auto& job = m_page.job();
    const audio::AnalogJob analog{job.disc.driveNumber, job.targetFormat, job.preCache, job.bytesPerCdFrame};
    // The callback lets Qt process events while the capture opens; if either open fails, false is
    // returned before the base dialogue is set up.
    if (!m_capture.open(analog, m_window.get(), [] { QApplication::processEvents(); }) || !m_mixer.open(m_window.get()))
        return false;
    if (m_mixer.findPeakMeter()) m_meterTimer.start();
    CDigitalTestDlg::initialise();
    if (const auto mute = m_mixer.waveOutMute()) m_mixer.set(mute.id, 0);
    setUpSlider(Level::WaveOut, m_mixer.waveOutVolume());
    setUpSlider(Level::CdInput, m_mixer.inputVolume());
    setUpSlider(Level::Master, m_mixer.outputVolume());
    // Master is enabled only when the output is the speakers and a master control exists;
    // setUpSlider looked at the control alone.
    slider(Level::Master)->setEnabled(m_mixer.outputIsSpeakers() && m_controls[2]);
    // The stored levels, then each slider from its control.
    host::DWORD* levels[] = {&job.levels.waveOut, &job.levels.cdInput, &job.levels.master};
    for (std::size_t i = 0; i < 3; ++i) {
        // A new job takes each level from the builder key, or kDefaultFade when it is absent; a
        // queued job being modified keeps its own levels.
        if (!m_page.modifying()) *levels[i] = common::readBuilderDword(kLevelValues[i], audio::kDefaultFade).value_or(audio::kDefaultFade);
        // The level is pushed to the mixer and then refreshSlider reads it back, so the slider and
        // the stored level show what the mixer holds.
        if (m_controls[i]) m_mixer.set(m_controls[i].id, static_cast<host::LONG>(*levels[i]));
        refreshSlider(static_cast<Level>(i));
    }
    return true;
}

void CAnalogTestDlg::setUpSlider(Level level, audio::MixerControlRef control) {
    QSlider* s = slider(level);
    m_controls[static_cast<std::size_t>(level)] = control;
    s->setRange(0, static_cast<int>(control.steps));
    // A tick every eighth of the range, never less than 1: 64 steps give a tick every 8, and 5
    // steps a tick every 1.
    s->setTickInterval(std::max<int>(1, static_cast<int>(control.steps / 8)));
    s->setEnabled(static_cast<bool>(control));
}

void CAnalogTestDlg::refreshSlider(Level level) {
    const auto control = m_controls[static_cast<std::size_t>(level)];
    if (!control) return;
    const auto value = m_mixer.get(control.id);
    if (!value) return;
    QSlider* s = slider(level);
    // Signals are blocked while the value is set from the mixer, so only user moves reach the
    // handlers.
    const QSignalBlocker block(s);
    s->setValue(static_cast<int>(audio::SliderPosition(static_cast<host::DWORD>(*value), control.steps)));
    // The mixer's value is stored in the job and the builder key, so changes made outside the
    // dialogue are kept too.
    StoreLevel(m_page.job(), level, static_cast<host::DWORD>(*value));
}

void CAnalogTestDlg::sliderMoved(Level level, int position) {
    const auto control = m_controls[static_cast<std::size_t>(level)];
    if (!control) return;
    const host::DWORD v = audio::SliderValue(static_cast<host::DWORD>(position), control.steps);
    m_mixer.set(control.id, static_cast<host::LONG>(v));
    StoreLevel(m_page.job(), level, v);
}

bool CAnalogTestDlg::recordTrack(std::size_t index, const std::filesystem::path& file) {
    // Tracks count from the disc's first track: with firstTrack 2, index 0 records track 2.
    const auto track = static_cast<host::DWORD>(m_page.job().disc.firstTrack + index);
    if (m_capture.captureTrack(track, file)) return true;
    // A failed capture ends the recording, stops the capture and closes the dialogue with reject.
    m_recording = false;
    m_capture.stop(true);
    reject();
    return false;
}

void CAnalogTestDlg::stopRecording() {
    m_recording = false;
    setBusy(false, m_record, 180);
    m_play->setEnabled(true);
    m_secondTimer.stop();
    m_capture.abort();
    m_capture.stop(false);
}

void CAnalogTestDlg::onSecond() {
    if (m_playing) return setTrackTime(m_seconds + 1);
    // Once the recorder is converting, the clock stops instead of counting the conversion time.
    if (m_capture.recorder().converting()) return m_secondTimer.stop();
    setTrackTime(m_seconds + 1);
}

bool CAnalogTestDlg::soundMessage(const hs::SoundMessage& m) {
    if (CDigitalTestDlg::soundMessage(m)) return true;
    // A control change refreshes every slider bound to that control id; any other message goes to
    // the capture.
    if (m.message == hs::MM_MIXM_CONTROL_CHANGE) {
        for (std::size_t i = 0; i < 3; ++i)
            if (m_controls[i] && m_controls[i].id == m.control) refreshSlider(static_cast<Level>(i));
        return true;
    }
    return m_capture.handle(m);
}

void CAnalogTestDlg::pollDevices() {
    // The card is polled before the base dialogue polls its own devices.
    m_card->poll();
    CDigitalTestDlg::pollDevices();
}

void CAnalogTestDlg::onExitAnalog() {
    m_meterTimer.stop();
    m_mixer.close();
    onExit();
}

}  // namespace builder::gui
