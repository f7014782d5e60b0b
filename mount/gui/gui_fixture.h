#pragma once
// Test fixture of the mount manager's windows: a host root made by
// `solhost init` with two virtual drives D and E served by a real drive
// service, real containers in C:\IMAGES, and the real main window on the
// offscreen platform with scripted message boxes and a recording tray.

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "common/drive_service.h"
#include "common/product_key.h"
#include "host/win/process.h"
#include "host/registry/system.h"
#include "host/gui/test_application.h"
#include "mount/frame_tray.h"
#include "mount/gui/main_frame.h"
#include "mount/test_fixture.h"
#include "tests/service_process.h"

namespace mount::gui::testing {

inline QApplication& app() { return host::gui::testApplication("solvane_mount_gui_test"); }

class RecordingTray : public TrayPort {
public:
    bool addIcon(host::UINT, const std::string& text) override {
        ++added;
        tip = text;
        present = true;
        return true;
    }
    void removeIcon(host::UINT) override { present = false; }
    int added = 0;
    bool present = false;
    std::string tip;
};

// Pumps the event loop until `done` holds or `limit` passes; whether it held.
template <typename Predicate>
bool pumpUntil(Predicate done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A program from build/bin started without waiting, so this process can
// keep answering the window messages it sends.
inline host::Process startProgram(const std::string& program, const std::vector<std::string>& args,
                                  std::vector<std::string> environment = {},
                                  std::filesystem::path workingFolder = {}) {
    std::vector<std::string> argv{testsupport::binPath(program).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    host::StartOptions options;
    options.environment = std::move(environment);
    options.workingFolder = std::move(workingFolder);
    auto process = host::Process::start(argv, options);
    EXPECT_TRUE(process) << program;
    return std::move(*process);
}

// Waits for a started program while the event loop runs; its exit status.
inline int finish(host::Process& process) {
    std::optional<int> status;
    EXPECT_TRUE(pumpUntil([&] { return (status = process.wait(std::chrono::milliseconds(0))).has_value(); },
                          std::chrono::seconds(120)));
    return status.value_or(-1);
}

// Where the tests leave their screenshots: build/screenshots.
inline std::filesystem::path screenshotFolder() {
    std::filesystem::path folder = std::filesystem::path(SOLVANE_TEST_BIN_DIR).parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

class WindowTest : public ::testing::Test {
protected:
    static constexpr const char* kGame = "C:\\IMAGES\\GAME.TWK";
    static constexpr const char* kDemo = "C:\\IMAGES\\DEMO.TWK";
    static constexpr const char* kTools = "C:\\IMAGES\\TOOLS.TWK";

    void SetUp() override {
        app();
        // Delete puts files into the desktop's trash: the test's own, beside its root.
        const std::filesystem::path home = testsupport::scratch() / "home";
        std::filesystem::create_directories(home / ".local" / "share");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
        auto init = testsupport::runProgram("solhost", {"init", "--drives", "2", "--system", system()});
        ASSERT_EQ(init.exitCode, 0) << init.err;
        ASSERT_TRUE(m_service.start()) << m_service.log();
    }
    void TearDown() override { close(); }
    virtual const char* system() const { return "nt"; }
    // The desktop's trash of the test (freedesktop.org layout).
    static std::filesystem::path trash() { return testsupport::scratch() / "home" / ".local" / "share" / "Trash"; }

    // GAME, DEMO and TOOLS (no description) catalogued.
    void catalogue() {
        mount::testing::makeContainer(kGame, "Game disc", 40, true);
        mount::testing::makeContainer(kDemo, "Demo disc");
        mount::testing::makeContainer(kTools, "");
        mount::testing::setProduct(common::kContainerIndex, std::string(kGame) + ";" + kDemo + ";" + kTools);
    }

    CMainFrame& open() {
        m_doc = std::make_unique<CMountDoc>(m_box, host::System::kind());
        CMainFrame::Ports ports{&m_box, &m_tray, testsupport::binPath("solmount").parent_path(), 4,
                                m_trayAvailable};
        m_frame = std::make_unique<CMainFrame>(*m_doc, ports);
        EXPECT_TRUE(m_frame->Valid());
        m_frame->openHelp = [this](const std::string& location) { m_help.push_back(location); };
        m_doc->OnNewDocument();
        m_frame->show();
        QApplication::setActiveWindow(m_frame.get());
        QCoreApplication::processEvents();
        return *m_frame;
    }
    // Closes the window for good and ends the document, as the program's end does.
    void close() {
        if (m_frame) m_frame->CloseForGood();
        m_frame.reset();
        m_doc.reset();
    }
    CMainFrame& reopen() {
        close();
        return open();
    }

    // Runs the next dialog the frame shows through `body` (shown without a
    // modal loop); the body's return is the dialog's result.
    template <typename Dialog>
    void onNextDialogResult(std::function<int(Dialog&)> body) {
        m_frame->runDialog = [this, body](QDialog& shown) {
            auto* dialog = dynamic_cast<Dialog*>(&shown);
            EXPECT_TRUE(dialog) << "another dialog than expected";
            if (!dialog) return int(QDialog::Rejected);
            ++m_dialogs;
            dialog->show();
            QApplication::setActiveWindow(dialog);
            QCoreApplication::processEvents();
            return body(*dialog);
        };
    }

    testsupport::ServiceProcess m_service;
    host::ScriptedMessageBox m_box;
    RecordingTray m_tray;
    std::unique_ptr<CMountDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
    std::vector<std::string> m_help;
    bool m_trayAvailable = true;  // whether the desktop has a notification area
    int m_dialogs = 0;            // dialogs the frame showed through onNextDialogResult
};

}  // namespace mount::gui::testing
