/*
 * Decides from the command-line arguments whether to open the window, and runs it.
 * ScreenshotArgument recognises the two spellings of the screenshot option, and WantsWindow
 * combines that with the display check. RunWindow builds the Qt application, the document and the
 * frame, in that order. In screenshot mode there is no single-instance restore, and messages go to
 * the console. The frame is grabbed once, saved as PNG and closed, instead of entering the event
 * loop.
 */
#include "mount/gui/window_app.h"

#include <QSystemTrayIcon>

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <filesystem>

#include "host/gui/qt_message_box.h"
#include "host/registry/system.h"
#include "mount/app.h"
#include "mount/builder_launch.h"
#include "mount/gui/main_frame.h"
#include "mount/gui/qt_adapters.h"
#include "mount/startup.h"
#include "mount/strings.h"

namespace mount::gui {

std::optional<std::string> ScreenshotArgument(const std::vector<std::string>& args) {
    const std::string option = "--screenshot";
    // Example: {"--screenshot", "a.png"} gives "a.png"; an empty second argument gives nothing.
    if (args.size() == 2 && args[0] == option && !args[1].empty()) return args[1];
    // rfind at position 0 is a prefix test, and the size check refuses a bare "--screenshot=". For
    // "--screenshot=a.png" the substr starts at 13 and yields "a.png".
    if (args.size() == 1 && args[0].rfind(option + "=", 0) == 0 && args[0].size() > option.size() + 1)
        return args[0].substr(option.size() + 1);
    return std::nullopt;
}

bool WantsWindow(const std::vector<std::string>& args) {
    return (args.empty() && host::displayAvailable()) || ScreenshotArgument(args).has_value();
}

int RunWindow(int argc, char** argv, const std::vector<std::string>& args) {
    const auto screenshot = ScreenshotArgument(args);
    // Only a normal start defers to an instance that is already running, and it does so before any
    // QApplication exists.
    if (!screenshot && RestoreRunningInstance()) return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(kAppName);
    // Nobody can answer a box in a window drawn for a picture alone.
    host::QtMessageBox qtMessages;
    host::ConsoleMessageBox console;
    host::MessageBoxPort& messages = screenshot ? static_cast<host::MessageBoxPort&>(console) : qtMessages;
    const host::DWORD kind = host::System::kind();
    // A failed start check ends with status 1 before the document or the frame is built.
    if (!PrepareStart(messages, kind)) return 1;

    CMountDoc doc(messages, kind);
    QtTray tray(nullptr);
    CMainFrame::Ports ports{&messages, &tray, ProgramFolder(), host::System::majorVersion(),
                            QSystemTrayIcon::isSystemTrayAvailable()};
    CMainFrame frame(doc, ports);
    if (!frame.Valid()) {
        // Another instance took the title meanwhile: bring that one back.
        RestoreRunningInstance();
        return 0;
    }
    tray.setCallback([&frame](host::LPARAM message) { frame.OnTrayIconMessage(message); });
    doc.OnNewDocument();
    frame.show();
    if (!screenshot) return app.exec();

    // Pending events are handled first, so that the shown frame is laid out before it is grabbed.
    QApplication::processEvents();
    const QPixmap picture = frame.grab();
    const std::string path = std::filesystem::absolute(*screenshot).string();
    if (!picture.save(QString::fromStdString(path), "PNG")) {
        std::fprintf(stderr, "solmount: cannot write the screenshot %s\n", path.c_str());
        return 1;
    }
    std::printf("solmount: screenshot of the window saved to %s\n", path.c_str());
    // The frame is closed only after the picture has been written; a failed save returns 1 without
    // closing it.
    frame.CloseForGood();
    return 0;
}

}  // namespace mount::gui
