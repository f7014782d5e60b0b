#pragma once
// Only included by tests.
// A window test program's one QApplication, made on first use and kept to
// the end: Qt allows one per process, and one made and destroyed per test
// beside (or after) another leaves the other's timers and event dispatcher
// dangling.

#include <QApplication>

namespace host::gui {

// `name` is argv[0] as the program under test would have it; the first call decides.
inline QApplication& testApplication(const char* name) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace host::gui
