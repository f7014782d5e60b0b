// solplay: the audio track player. With no argument it shows a tray icon
// where the desktop has a tray; with any argument it runs without one and
// ends only by WM_CLOSE to the window titled "solplay".

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/gui/qt_message_box.h"
#include "host/sound/sound_buffer.h"
#include "player/gui/qt_tray.h"
#include "player/player_dlg.h"

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("Usage: solplay [ANY-TEXT]\n\n"
                    "Plays the audio tracks that applications play on the virtual drives: waits for the\n"
                    "drive service's audio requests and streams each track's WAV file to the sound device\n"
                    "chosen by the host setting \"Sound\" (alsa, alsa:PCM, null, file:PATH).\n"
                    "Without arguments a tray icon offers \"Stop Player\" and \"Close Player\"; with any\n"
                    "argument the player runs invisibly until WM_CLOSE reaches the window \"solplay\".\n");
        return 0;
    }
    std::string commandLine;
    for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);

    host::MessageQueue queue;
    host::ConsoleMessageBox console;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<player::QtTray> tray;
    std::unique_ptr<host::QtMessageBox> qtBox;
    std::unique_ptr<player::GuiThreadMessageBox> guiBox;
    player::PlayerOptions options;
    options.commandLine = commandLine;
    options.messages = &console;
    options.openSound = [] { return host::sound::openSoundDevice(); };
    if (commandLine.empty() && host::displayAvailable()) {
        app = std::make_unique<QApplication>(argc, argv);
        if (player::QtTray::available()) {
            tray = std::make_unique<player::QtTray>();
            qtBox = std::make_unique<host::QtMessageBox>();
            guiBox = std::make_unique<player::GuiThreadMessageBox>(*qtBox, queue);
            options.tray = tray.get();
            options.messages = guiBox.get();
        }
    }
    if (app) return player::RunPlayer(options, queue, [] { QApplication::processEvents(); });
    return player::RunPlayer(options, queue);
}
