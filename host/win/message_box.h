#pragma once
// The message-box port: how a product core asks the person a question or tells
// them something, in the shape of the Win32 MessageBox call (text, caption,
// style bits; the chosen button's ID back), with Windows' numeric values so
// the cores keep their style words and result checks as they stand.
//
// Implementations: the Qt adapter (in the gui folders, not here), the console
// box below for programs run in a terminal, and the scripted box for tests,
// which records every box shown and answers from a queue.

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/win_types.h"

namespace host {

// Button sets (style bits 0x0F).
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
// Icons (style bits 0xF0).
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
// Default button (style bits 0xF00).
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFBUTTON4 = 0x300;
inline constexpr UINT MB_TYPEMASK = 0x0F;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFMASK = 0xF00;

// Results: the ID of the button chosen.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The button IDs of the style's button set in the order a box shows them;
// empty for a button set this port does not know.
std::vector<int> MessageBoxButtons(UINT type);
// The default button: MB_DEFBUTTONn within the set, the first button when n
// is past its end; 0 for an unknown set.
int MessageBoxDefault(UINT type);
// The answer that goes no further: Cancel where the set has it, else No,
// else Abort (Retry would loop and Ignore loses data), else OK; 0 for an
// unknown set.
int MessageBoxSafeAnswer(UINT type);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"; "?" otherwise.
std::string_view MessageBoxButtonName(int id);

class MessageBoxPort {
public:
    virtual ~MessageBoxPort() = default;
    // Shows `text` under `caption` with the button set, icon and default
    // button of `type` and waits for an answer. Returns the chosen button's ID
    // (always one of the set), or 0 when the box cannot be shown (unknown
    // button set).
    virtual int show(std::string_view text, std::string_view caption, UINT type) = 0;
};

// A message box on a terminal: writes the caption, the icon's meaning and the
// text to `outFd`, and when `inFd` is a terminal reads the answer from it
// (a button's name, its first letter or its number; Enter takes the default).
// When `inFd` is not a terminal, or its input ends, a question takes
// MessageBoxSafeAnswer and the output says so; an OK-only box just prints.
class ConsoleMessageBox : public MessageBoxPort {
public:
    explicit ConsoleMessageBox(int inFd = 0, int outFd = 2) : m_in(inFd), m_out(outFd) {}
    int show(std::string_view text, std::string_view caption, UINT type) override;

private:
    int ask(const std::vector<int>& buttons, int defaultId, int safeId);
    int m_in;
    int m_out;
};

// One box as the scripted port saw it.
struct ShownMessageBox {
    std::string text;
    std::string caption;
    UINT type = 0;
    int answer = 0;  // what show() returned
    UINT buttons() const { return type & MB_TYPEMASK; }
    UINT icon() const { return type & MB_ICONMASK; }
    int defaultButton() const { return MessageBoxDefault(type); }
};

// The port for tests: records every box and answers from a queue. A box with
// no queued answer, an answer that is not a button of the box, or an unknown
// button set is a test failure: it goes to the failure handler (by default:
// print to stderr and abort the test process) and show() returns 0 rather
// than guessing an answer.
class ScriptedMessageBox : public MessageBoxPort {
public:
    using FailureHandler = std::function<void(const std::string& message)>;
    explicit ScriptedMessageBox(FailureHandler onFailure = {});

    // Queues answers, taken in order by the following boxes.
    void answer(int id) { m_answers.push_back(id); }
    void answer(std::initializer_list<int> ids) { m_answers.insert(m_answers.end(), ids); }

    int show(std::string_view text, std::string_view caption, UINT type) override;

    const std::vector<ShownMessageBox>& shown() const { return m_shown; }
    std::size_t pendingAnswers() const { return m_answers.size(); }

private:
    int fail(const std::string& message);
    FailureHandler m_onFailure;
    std::deque<int> m_answers;
    std::vector<ShownMessageBox> m_shown;
};

}  // namespace host
