// solplay: the audio track player. With no argument it shows a tray icon
// where the desktop has a tray, and a small window where it has none; with
// any argument it runs without either and ends only by WM_CLOSE to the window
// titled "solplay". On a display its messages are message boxes either way.

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/gui/qt_message_box.h"
#include "player/gui/gui_ports.h"
#include "player/player_dlg.h"
#include "player/sound_notice.h"

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("Usage: solplay [ANY-TEXT]\n\n"
                    "Plays the audio tracks that applications play on the virtual drives: waits for the\n"
                    "drive service's audio requests and streams each track's WAV file to the sound device\n"
                    "chosen by the host setting \"Sound\" (alsa, alsa:PCM, null, file:PATH). Started before\n"
                    "the drive service, it waits for it.\n"
                    "Without arguments a tray icon (or, on a desktop without a tray, a small window) offers\n"
                    "\"Stop Player\" and \"Close Player\"; with any argument the player runs invisibly until\n"
                    "WM_CLOSE reaches the window \"solplay\".\n");
        return 0;
    }
    std::string commandLine;
    for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);

    host::MessageQueue queue;
    // A background program never waits on a terminal: OK-only texts are printed.
    host::ConsoleMessageBox console(-1, 2);
    std::unique_ptr<QApplication> app;
    player::GuiPorts gui;
    player::PlayerOptions options;
    options.commandLine = commandLine;
    options.messages = &console;
    if (host::displayAvailable()) {
        app = std::make_unique<QApplication>(argc, argv);
        gui = player::makeGuiPorts(queue);
        options.messages = gui.messages.get();
        if (commandLine.empty()) options.tray = gui.tray.get();
    }
    options.openSound = player::soundOpenerTellingOnce(options.messages);
    if (app) return player::RunPlayer(options, queue, [] { QApplication::processEvents(); });
    return player::RunPlayer(options, queue);
}
