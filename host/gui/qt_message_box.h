#pragma once
// The message-box port on Qt: a QMessageBox with the exact text and caption,
// the button set, icon and default button of the Win32 style word.

#include "host/win/message_box.h"

class QWidget;

namespace host {

class QtMessageBox : public MessageBoxPort {
public:
    explicit QtMessageBox(QWidget* parent = nullptr) : m_parent(parent) {}
    int show(std::string_view text, std::string_view caption, UINT type) override;

private:
    QWidget* m_parent;
};

// True when a person can answer a window here: a display is set and Qt is
// not told to draw offscreen.
bool displayAvailable();

}  // namespace host
