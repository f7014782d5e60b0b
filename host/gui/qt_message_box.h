#pragma once
// The message-box port on Qt: a QMessageBox with the exact text and caption,
// the button set, icon and default button of the Win32 style word. Long
// words (paths) get invisible break opportunities so the box wraps them
// within its width instead of growing to the screen's limit.

#include "host/win/message_box.h"

class QMessageBox;
class QString;
class QWidget;

namespace host {

class QtMessageBox : public MessageBoxPort {
public:
    explicit QtMessageBox(QWidget* parent = nullptr) : m_parent(parent) {}
    int show(std::string_view text, std::string_view caption, UINT type) override;

private:
    QWidget* m_parent;
};

// The text of a box the port shows, as a person reads it: without the
// zero-width break opportunities that let long paths wrap.
QString shownText(const QMessageBox& box);

// True when a person can answer a window here: a display is set and Qt is
// not told to draw offscreen.
bool displayAvailable();

}  // namespace host
