#pragma once
// CAnalogTestDlg: the digital test's dialogue recording through the sound
// card instead, with the master, input and wave-output sliders on the
// mixer's volume controls and the input's peak level.

#include <array>

#include "builder/audio/analog_capture.h"
#include "builder/audio/mixer.h"
#include "builder/gui/digital_test_dlg.h"

class QSlider;
class QProgressBar;

namespace builder::gui {

class CAnalogTestDlg : public CDigitalTestDlg {
    Q_OBJECT
public:
    CAnalogTestDlg(AudioOptionsPageCore& page, QWidget* parent = nullptr);
    ~CAnalogTestDlg() override;

    bool initialise() override;

    QSlider* slider(Level level) const { return m_sliders[static_cast<std::size_t>(level)]; }
    QProgressBar* levelDisplay() const { return m_level; }
    audio::CMixer& mixer() { return m_mixer; }

public slots:
    void onExitAnalog();

protected:
    bool recordTrack(std::size_t index, const std::filesystem::path& file) override;
    void stopRecording() override;
    void onSecond() override;
    bool soundMessage(const host::sound::SoundMessage& message) override;
    void pollDevices() override;

private:
    void setUpSlider(Level level, audio::MixerControlRef control);
    void refreshSlider(Level level);
    void sliderMoved(Level level, int position);

    std::shared_ptr<host::sound::SoundCard> m_card;
    audio::CAnalogCapture m_capture;
    audio::CMixer m_mixer;
    std::array<QSlider*, 3> m_sliders{};
    std::array<audio::MixerControlRef, 3> m_controls{};
    QProgressBar* m_level = nullptr;
    QTimer m_meterTimer;
};

}  // namespace builder::gui
