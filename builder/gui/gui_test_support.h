#pragma once
// Only included by tests.
// What the wizard's window tests share: the one QApplication, a message
// box answerer that records every box and clicks the queued answers, and
// screenshots into the build folder.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/cd/cd_access.h"
#include "builder/cd/cd_ports.h"
#include "builder/cd/disc_analysis.h"
#include "builder/engine/build_job.h"
#include "host/drives/drives.h"
#include "host/gui/qt_message_box.h"
#include "host/win/message_box.h"
#include "host/gui/test_application.h"

namespace builder::gui::testing {

// The test program's one QApplication.
inline QApplication& sharedApp() { return host::gui::testApplication("solbuild"); }

// Makes sure the application exists for a test.
class TestApp {
public:
    TestApp() { sharedApp(); }
    QApplication& app() { return sharedApp(); }
};

// Answers every message box that comes up modally with the next queued
// button label ("OK", "Retry", ...); records each box's text. A box
// without a queued answer is answered "Cancel" (or "OK") and recorded as
// unexpected.
class BoxAnswerer {
public:
    BoxAnswerer();
    void answer(const QString& label) { m_answers.push_back(label); }
    const std::vector<std::string>& texts() const { return m_texts; }
    const std::vector<std::string>& unexpected() const { return m_unexpected; }

private:
    void poll();
    QTimer m_timer;
    std::deque<QString> m_answers;
    std::vector<std::string> m_texts;
    std::vector<std::string> m_unexpected;
};

// The folder the screenshots go to (build/tests/screenshots).
std::filesystem::path screenshotDir();
// Saves `widget` as NAME@<scale>x.png (the scale from QT_SCALE_FACTOR).
void saveScreenshot(QWidget& widget, const std::string& name);
// Labels and buttons whose text does not fit their width (their names).
std::vector<std::string> clippedTexts(QWidget& window);

// ---- definitions


inline BoxAnswerer::BoxAnswerer() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start(10);
}

inline void BoxAnswerer::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    m_texts.push_back(host::shownText(*box).toStdString());
    QString label;
    if (!m_answers.empty()) {
        label = m_answers.front();
        m_answers.pop_front();
    } else {
        m_unexpected.push_back(host::shownText(*box).toStdString());
    }
    QAbstractButton* fallback = nullptr;
    for (QAbstractButton* b : box->buttons()) {
        const QString text = b->text().remove('&');
        if (!label.isEmpty() && text == label) {
            b->click();
            return;
        }
        if (text == "Cancel" || (!fallback && text == "OK")) fallback = b;
    }
    if (fallback) fallback->click();
    else if (!box->buttons().isEmpty()) box->buttons().front()->click();
}

inline std::filesystem::path screenshotDir() {
    const std::filesystem::path dir = std::filesystem::path(SOLVANE_TEST_BIN_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    return dir;
}

inline void saveScreenshot(QWidget& widget, const std::string& name) {
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::string file = name + "@" + (scale && *scale ? scale : "1") + "x";
    if (!platform || std::string(platform) != "offscreen") file += "-xvfb";
    widget.grab().save(QString::fromStdString((screenshotDir() / (file + ".png")).string()));
}

inline std::vector<std::string> clippedTexts(QWidget& window) {
    std::vector<std::string> clipped;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->wordWrap() || label->text().isEmpty()) continue;
        const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin();
        if (label->contentsRect().width() < needed) clipped.push_back(label->text().toStdString());
    }
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty()) continue;
        if (button->width() < button->minimumSizeHint().width()) clipped.push_back(button->text().toStdString());
    }
    return clipped;
}

// The job the wizard queues for the disc in drive `letter`: analysed, its
// tracks counted and its label read, bound for `container`.
inline engine::BuildJob analysedJob(char letter, const std::string& container) {
    host::ScriptedMessageBox messages;
    cd::FastClock clock;
    cd::CdAccess access(messages, clock);
    engine::BuildJob job = engine::NewJob(false);
    job.disc.driveNumber = letter - 0x40;
    if (auto label = host::Drives::volumeLabel(letter)) job.disc.volumeLabel = *label;
    cd::RecordingProgress progress;
    EXPECT_EQ(cd::AnalyseDisc(access, job.disc, progress), cd::AnalysisResult::Done);
    engine::CountTracks(job);
    job.containerPath = container;
    return job;
}

}  // namespace builder::gui::testing
