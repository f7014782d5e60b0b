#pragma once
// CDigitalTestDlg: records one audio track of the job's disc into the test
// file digitally and plays it back; the base of the analog test, which
// records through the sound card instead.

#include <QDialog>
#include <QTimer>

#include "builder/audio/wave_player.h"
#include "builder/gui/audio_options_page_core.h"

class QComboBox;
class QLabel;
class QPushButton;
class QGridLayout;

namespace builder::gui {

class CDigitalTestDlg : public QDialog {
    Q_OBJECT
public:
    CDigitalTestDlg(AudioOptionsPageCore& page, QWidget* parent = nullptr);
    ~CDigitalTestDlg() override;

    // Sets the dialogue up; false when it must close at once (the analog
    // test's capture or mixer could not open).
    virtual bool initialise();

    QPushButton* recordButton() const { return m_record; }
    QPushButton* playButton() const { return m_play; }
    QPushButton* exitButton() const { return m_exit; }
    QComboBox* trackBox() const { return m_tracks; }
    QLabel* formatLabel() const { return m_format; }
    QLabel* trackTime() const { return m_time; }
    bool recordingOn() const { return m_recording; }
    bool playingOn() const { return m_playing; }
    const std::string& testFile() const { return m_testFile; }

public slots:
    void onRecord();
    void onPlay();
    void onExit();
    void onWavFormat();

protected:
    // The track recording itself; returns when it ended.
    virtual bool recordTrack(std::size_t index, const std::filesystem::path& file);
    virtual void stopRecording();
    virtual void onSecond();
    // A device message for this dialogue's window; true when handled.
    virtual bool soundMessage(const host::sound::SoundMessage& message);
    void setBusy(bool busy, QPushButton* toggle, int text);
    void setTrackTime(std::uint32_t seconds);
    std::filesystem::path testPath() const;
    virtual void pollDevices();

    // The dialogue as the sound devices' window.
    class Window : public host::sound::SoundWindow {
    public:
        explicit Window(CDigitalTestDlg& dlg) : m_dlg(dlg) {}

    protected:
        void handle(const host::sound::SoundMessage& m) override { m_dlg.soundMessage(m); }

    private:
        CDigitalTestDlg& m_dlg;
    };
    AudioOptionsPageCore& m_page;
    std::unique_ptr<Window> m_window;
    audio::CWavePlayer m_player;
    QGridLayout* m_grid = nullptr;
    QComboBox* m_tracks = nullptr;
    QPushButton *m_record = nullptr, *m_play = nullptr, *m_exit = nullptr, *m_wavFormat = nullptr;
    QLabel *m_format = nullptr, *m_time = nullptr, *m_help = nullptr;
    QTimer m_secondTimer, m_deviceTimer;
    std::string m_testFile;
    bool m_recording = false, m_playing = false;
    std::uint32_t m_seconds = 0, m_trackSeconds = 0;
    std::uint64_t m_lastSectors = 0;
};

}  // namespace builder::gui
