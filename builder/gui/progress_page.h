#pragma once
// The build progress page (106): runs the build engine 500 ms after it
// opens and shows its progress. The engine runs on this thread and calls
// pumpMessages between blocks, which lets Qt handle whatever is waiting:
// Pause, Cancel, Back and closing only set the engine's flags (after the
// cancel question), and the engine's message boxes open over this window.

#include <QDialog>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "builder/audio/audio_converter.h"
#include "builder/cd/cd_access.h"
#include "builder/engine/build_engine.h"
#include "builder/gui/pumping_clock.h"
#include "builder/wizard/progress_display.h"
#include "host/gui/qt_message_box.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace builder::gui {

class CTrackTimeWidget;
class CLevelMeter;
class CSummaryDlg;

class CBuildProgressPage : public QDialog, public engine::BuildPagePort {
public:
    CBuildProgressPage(engine::JobQueue& queue, const engine::BuildOptions& options,
                       const std::filesystem::path& startDir, QWidget* parent = nullptr);
    ~CBuildProgressPage() override;

    // Shows the page at `position` and builds; 1 (all built), -1 (Back) or 255.
    int run(std::optional<QPoint>& position);
    // Called with every summary dialog once it shows (tests read and close it).
    void setSummaryHook(std::function<void(CSummaryDlg&)> hook) { m_summaryHook = std::move(hook); }
    // The period of the page's refresh timer, 1 s (tests run it faster).
    void setRefreshInterval(std::chrono::milliseconds period);

    engine::BuildEngine& engine() { return m_engine; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* pauseButton() const { return m_pause; }
    QProgressBar* progressBar() const { return m_bar; }
    QLabel* statusLine() const { return m_status; }
    QLabel* dataStatus() const { return m_dataStatus; }
    QLabel* audioStatus() const { return m_audioStatus; }
    CTrackTimeWidget* trackTime() const { return m_trackTimeWidget; }

    // engine::BuildPagePort
    void pumpMessages() override;
    void startJob(const engine::BuildJob& job) override;
    void setDataStatus(std::string_view text) override;
    void setAudioStatus(std::string_view text) override;
    void showProgress(const engine::BuildJob& job, bool force) override;
    void showComplete(const engine::BuildJob& job) override;
    void startTrack(const engine::BuildJob& job, std::size_t k, int number) override;
    void setTitle(std::string_view title) override;
    void showSummary(const engine::SummaryRecord& record) override;
    void showLevels(long left, long right) override;
    CLevelMeter* leftMeter() const { return m_left; }
    CLevelMeter* rightMeter() const { return m_right; }

protected:
    void reject() override { askCancel(false); }
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void askCancel(bool back);
    void togglePause();
    void everySecond();
    void updateTrackTime(const engine::BuildJob& job);
    void apply(const wizard::ProgressView& view);
    QWidget* makeAudioGroup();
    // The groups and meters the job's build uses; the others are hidden.
    void showGroupsFor(const engine::BuildJob& job);
    bool capturing() const { return m_engine.audioState() == 2 || m_engine.audioState() == 3; }

    host::QtMessageBox m_messages;
    PumpingClock m_clock;
    cd::CdAccess m_access;
    class NoConversionDialog;
    std::unique_ptr<NoConversionDialog> m_conversion;
    audio::CAudioConverter m_converter;
    engine::BuildEngine m_engine;
    wizard::ProgressDisplay m_display;
    wizard::TrackTimeDisplay m_trackTime;
    std::function<void(CSummaryDlg&)> m_summaryHook;

    const engine::BuildJob* m_job = nullptr;
    bool m_building = false;
    bool m_ended = false;
    std::chrono::steady_clock::time_point m_audioStart{};
    std::uint32_t m_trackStartSectors = 0;

    QTimer* m_startTimer;
    QTimer* m_secondTimer;
    QPushButton* m_back;
    QPushButton* m_cancel;
    QPushButton* m_pause;
    QProgressBar* m_bar;
    QLabel* m_status;
    QGroupBox* m_dataGroup;
    QLabel* m_dataStatus;
    QGroupBox* m_audioGroup;
    QLabel* m_audioStatus;
    CTrackTimeWidget* m_trackTimeWidget;
    QWidget* m_levels;
    CLevelMeter* m_left;
    CLevelMeter* m_right;
};

}  // namespace builder::gui
