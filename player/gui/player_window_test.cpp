// The player on a desktop without a tray (offscreen has none), as a user
// meets it: its small window with "Stop Player" and "Close Player", message
// 107 as a window on screen, and "Close Player" asking first (message 109).
// A real drive service, the program's own wiring of the Qt ports, and the
// commands given with solcd.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "driver/audio_relay.h"
#include "driver/service_fixture.h"
#include "host/gui/qt_message_box.h"
#include "host/gui/test_application.h"
#include "host/registry/system.h"
#include "host/sound/sound_buffer.h"
#include "player/gui/gui_ports.h"
#include "player/gui/qt_player_window.h"
#include "player/player_dlg.h"
#include "player/sound_notice.h"
#include "player/strings.h"
#include "player/test_disc.h"

namespace player {
namespace {

namespace ts = testsupport;
using namespace std::chrono_literals;

std::filesystem::path screenshotFolder() {
    std::filesystem::path folder = std::filesystem::path(SOLVANE_TEST_BIN_DIR).parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

// Watches for message boxes as a person sees them: records each one's text
// and caption, saves a picture of the first of each caption, and clicks the
// next queued answer.
class BoxWatcher {
public:
    BoxWatcher() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(20);
    }
    struct Seen {
        QString text, caption;
    };
    std::vector<Seen> seen;
    std::deque<QString> answers;

private:
    void look() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box->property("seen").toBool()) continue;
            box->setProperty("seen", true);
            seen.push_back({host::shownText(*box), box->windowTitle()});
            box->grab().save(QString::fromStdString(
                (screenshotFolder() / ("solplay_box_" + std::to_string(seen.size()) + ".png")).string()));
            const QString answer = answers.empty() ? QStringLiteral("OK") : answers.front();
            if (!answers.empty()) answers.pop_front();
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove('&') == answer) QTimer::singleShot(0, b, &QAbstractButton::click);
        }
    }
    QTimer m_timer;
};

TEST(PlayerWindow, WithoutATrayTheWindowHasTheCommandsAndMessage107IsAWindow) {
    host::gui::testApplication("solplay");
    ASSERT_FALSE(QtTray::available()) << "this test is about a desktop without a tray";
    const host::DWORD kind = host::VER_PLATFORM_WIN32_WINDOWS;
    driver::installDrives(kind, 1);
    auto disc = testing::makeTestDisc();
    ASSERT_TRUE(common::writeProductString(common::kContainerFiles, disc.dosPath + ";"));
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, host::kHostSettingsKey)
        .setString(host::sound::kSoundSetting, "file:" + (ts::scratch() / "out.wav").string());
    // Track 3 becomes a WAVE file of a codec nothing converts.
    host::audio::WaveFormat odd = host::audio::cdAudioFormat();
    odd.formatTag = 0x1234;
    ts::writeFile(disc.wavs[2], testing::pcmWav(std::string(176400, '\x11'), odd));
    driver::ServiceProcess service;
    ASSERT_TRUE(service.start()) << service.log();
    const char letter = common::queryService()->drives[0].letter;
    auto status = [&] {
        driver::DriveDevice device(letter);
        if (!device.open()) return driver::AudioStatus{};
        auto r = device.call(driver::IOCTL_SOLDRIVE_AUDIO_STATUS, {}, driver::kAudioStatusSize);
        return driver::decodeAudioStatus(r.output).value_or(driver::AudioStatus{});
    };
    auto solcd = [&](std::vector<std::string> args) {
        args.insert(args.begin(), std::string(1, letter) + ":");
        return ts::runProgram("solcd", args);
    };

    // As solplay's main wires it on a display.
    host::MessageQueue queue;
    GuiPorts ports = makeGuiPorts(queue);
    PlayerOptions options;
    options.kind = kind;
    options.tray = ports.tray.get();
    options.messages = ports.messages.get();
    options.openSound = soundOpenerTellingOnce(options.messages);
    CPlayerDlg dlg(options, &queue);
    ASSERT_TRUE(dlg.OnInitDialog());
    BoxWatcher boxes;
    auto waitFor = [&](auto done, std::chrono::milliseconds limit = 20000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            queue.pumpFor(10);
            QApplication::processEvents();
            if (done()) return true;
        }
        return done();
    };

    auto* window = dynamic_cast<QtPlayerWindow*>(ports.tray.get());
    ASSERT_NE(window, nullptr) << "without a tray the player shows its window";
    ASSERT_NE(window->window(), nullptr);
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->window()->windowTitle(), "solplay");
    QPushButton* stop = window->window()->findChild<QPushButton*>(QString::number(ID_STOP_PLAYER));
    QPushButton* close = window->window()->findChild<QPushButton*>(QString::number(ID_CLOSE_PLAYER));
    ASSERT_TRUE(stop && close);
    EXPECT_EQ(stop->text(), "&Stop Player");
    EXPECT_EQ(close->text(), "&Close Player");
    const QLabel* text = window->window()->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Solvane Audio Player.");
    // The whole text and both buttons fit the window.
    EXPECT_GE(window->window()->width(), text->sizeHint().width());
    EXPECT_GE(window->window()->width(), stop->sizeHint().width() + close->sizeHint().width());
    EXPECT_TRUE(window->window()->grab().save(QString::fromStdString((screenshotFolder() / "solplay_window.png").string())));
    ASSERT_TRUE(waitFor([&] { return status().waitsHeld == 5; })) << service.log();

    // The track it cannot convert: message 107 on screen, and the drive says why it stopped.
    ASSERT_EQ(solcd({"play", "3", "0"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return !boxes.seen.empty(); })) << "message 107 never appeared as a window";
    EXPECT_EQ(boxes.seen[0].text, "The solplay is unable to convert the .WAV file to PCM format.");
    EXPECT_EQ(boxes.seen[0].caption, "solplay");
    ASSERT_TRUE(waitFor([&] { return status().state == driver::AudioState::PlayError; }));
    EXPECT_EQ(status().error, static_cast<host::DWORD>(host::ERROR_NOT_SUPPORTED));

    // "Stop Player" ends a playback at once, and the drive does not go on saying "playing".
    ASSERT_TRUE(waitFor([&] { return status().waitsHeld == 5; }));
    ASSERT_EQ(solcd({"play", "2", "0"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return status().reports >= 2; }));
    stop->click();
    ASSERT_TRUE(waitFor([&] { return status().state != driver::AudioState::Playing; }));
    EXPECT_TRUE(waitFor([&] { return !dlg.Service().busy(); }));

    // "Close Player" asks first: Cancel keeps it, OK ends it and its window goes.
    boxes.answers = {"Cancel"};
    close->click();
    ASSERT_TRUE(waitFor([&] { return boxes.seen.size() == 2 && boxes.answers.empty(); }));
    EXPECT_EQ(boxes.seen[1].text.toStdString(), kStrings.format(IDS_CLOSE_PLAYER, {kPlayerTitle}));
    waitFor([] { return false; }, 200ms);
    EXPECT_FALSE(dlg.Ended());
    boxes.answers = {"OK"};
    window->window()->close();  // the title bar's close is "Close Player" too
    ASSERT_TRUE(waitFor([&] { return dlg.Ended(); })) << "OK did not end the player";
    EXPECT_EQ(boxes.seen.size(), 3u);
    EXPECT_EQ(window->window(), nullptr);
    dlg.Shutdown();
    EXPECT_FALSE(dlg.Service().requestThreadRunning());
}

}  // namespace
}  // namespace player
