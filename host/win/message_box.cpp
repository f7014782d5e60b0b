/*
 * Maps a Win32-style style word to a button list, a default button and a safe answer, and builds
 * two ports on these helpers. The console box writes the caption, the icon word and the text to
 * its output descriptor. When its input is not a terminal it returns the safe answer at once;
 * otherwise it loops in ask(), which prompts, reads one line and matches it against the buttons.
 * The scripted box records each box before checking anything, then pops the next queued answer and
 * returns it only when it is a button of the box. Every other outcome goes through the failure
 * handler and returns 0.
 */
#include "host/win/message_box.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace host {

// The low nibble selects the set, and the icon and default-button bits are masked off first, so
// MB_YESNO | MB_ICONQUESTION (0x24) gives {IDYES, IDNO}; the values 6 to 15 fall to the empty
// default.
std::vector<int> MessageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return {IDOK};
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        default:
            return {};
    }
}

int MessageBoxDefault(UINT type) {
    const std::vector<int> buttons = MessageBoxButtons(type);
    if (buttons.empty()) return 0;
    // MB_DEFBUTTONn is stored as n-1 in bits 8 to 11, so the shift gives a 0-based index:
    // MB_DEFBUTTON2 (0x100) gives 1, the second button. An index past the set, such as
    // MB_DEFBUTTON3 on Yes/No, falls back to the first button.
    const size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int MessageBoxSafeAnswer(UINT type) {
    const std::vector<int> buttons = MessageBoxButtons(type);
    // The order of this list is the preference, and the first ID found in the set wins:
    // Yes/No/Cancel gives Cancel and Abort/Retry/Ignore gives Abort. Each known set holds at least
    // one of these four, so 0 comes only from an unknown set.
    for (int preferred : {IDCANCEL, IDNO, IDABORT, IDOK})
        if (std::find(buttons.begin(), buttons.end(), preferred) != buttons.end()) return preferred;
    return 0;
}

std::string_view MessageBoxButtonName(int id) {
    switch (id) {
        case IDOK:
            return "OK";
        case IDCANCEL:
            return "Cancel";
        case IDABORT:
            return "Abort";
        case IDRETRY:
            return "Retry";
        case IDIGNORE:
            return "Ignore";
        case IDYES:
            return "Yes";
        case IDNO:
            return "No";
        default:
            return "?";
    }
}

// ---- console ----------------------------------------------------------------

namespace {

// Loops because write may take only part of the text. An interrupted call is retried, and any
// other error or a zero-length write drops the rest silently.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to show it; the answer logic still holds
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// One line from `fd`, read byte by byte so input meant for later readers of
// the same descriptor stays unread. Nothing at end of input or on an error.
std::optional<std::string> readLine(int fd) {
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // A last line without a newline is still returned. Only an end with nothing collected
        // counts as no line, which ask() treats as end of input.
        if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n') return line;
        // Carriage returns are dropped anywhere in the line, so an answer ending in CRLF matches
        // like one ending in LF.
        if (c != '\r') line += c;
    }
}

// An empty word means show() writes no bracketed icon after the caption; MB_ICONHAND, MB_ICONERROR
// and MB_ICONSTOP all share 0x10 and give "Error".
std::string_view iconWord(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONSTOP:
            return "Error";
        case MB_ICONQUESTION:
            return "Question";
        case MB_ICONEXCLAMATION:
            return "Warning";
        case MB_ICONINFORMATION:
            return "Information";
        default:
            return {};
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char stops bytes above 0x7F from reaching tolower as negative values,
    // which it does not accept.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The button an answer names: its name, its first letter or its 1-based
// position; 0 when it names none.
int matchAnswer(const std::string& answer, const std::vector<int>& buttons) {
    const std::string typed = lower(answer);
    for (size_t i = 0; i < buttons.size(); ++i) {
        const std::string name = lower(MessageBoxButtonName(buttons[i]));
        // Buttons are tried in order and the first match wins. The first letters within each known
        // set differ, so "y", "yes", "YES" and "1" all select Yes on a Yes/No box.
        if (typed == name || typed == name.substr(0, 1) || typed == std::to_string(i + 1))
            return buttons[i];
    }
    return 0;
}

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // Only spaces and tabs are stripped, since readLine has already removed the newline and
    // carriage returns; "  1 " becomes "1".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string promptFor(const std::vector<int>& buttons, int defaultId) {
    std::string prompt;
    for (int id : buttons) {
        const std::string_view name = MessageBoxButtonName(id);
        prompt += '[';
        // Each button's first letter goes in brackets, which gives "[A]bort  [R]etry  [I]gnore
        // (Enter: Abort) > " for that set.
        prompt += name.front();
        prompt += ']';
        prompt += name.substr(1);
        prompt += "  ";
    }
    return prompt + "(Enter: " + std::string(MessageBoxButtonName(defaultId)) + ") > ";
}

}  // namespace

int ConsoleMessageBox::show(std::string_view text, std::string_view caption, UINT type) {
    const std::vector<int> buttons = MessageBoxButtons(type);
    if (buttons.empty()) return 0;
    // The leading newline sets the box apart from earlier output. A trailing newline is added only
    // when the text lacks one, so the prompt starts on its own line.
    std::string shown = "\n";
    shown += caption;
    if (!iconWord(type).empty()) shown += " [" + std::string(iconWord(type)) + "]";
    shown += "\n";
    shown += text;
    if (shown.back() != '\n') shown += '\n';
    writeAll(m_out, shown);

    const int safe = MessageBoxSafeAnswer(type);
    // Input that is not a terminal, such as a pipe or a file, is never read, so data piped to the
    // program is not taken as an answer. An OK-only box returns IDOK without the notice.
    if (::isatty(m_in) != 1) {
        if (buttons.size() > 1)
            writeAll(m_out,
                     "(no terminal to answer: " + std::string(MessageBoxButtonName(safe)) + ")\n");
        return safe;
    }
    return ask(buttons, MessageBoxDefault(type), safe);
}

int ConsoleMessageBox::ask(const std::vector<int>& buttons, int defaultId, int safeId) {
    const std::string prompt = buttons.size() == 1 ? std::string("Press Enter to continue. ")
                                                   : promptFor(buttons, defaultId);
    for (;;) {
        writeAll(m_out, prompt);
        const std::optional<std::string> line = readLine(m_in);
        if (!line) {
            writeAll(m_out,
                     "\n(end of input: " + std::string(MessageBoxButtonName(safeId)) + ")\n");
            return safeId;
        }
        const std::string answer = trim(*line);
        // With one button, any line takes the default whatever it says, so the OK box just waits
        // for Enter; on a larger set an empty line takes MessageBoxDefault.
        if (answer.empty() || buttons.size() == 1) return defaultId;
        if (const int id = matchAnswer(answer, buttons)) return id;
        writeAll(m_out, "Please answer with one of the buttons shown.\n");
    }
}

// ---- scripted ---------------------------------------------------------------

ScriptedMessageBox::ScriptedMessageBox(FailureHandler onFailure)
    : m_onFailure(std::move(onFailure)) {
    // An empty handler is replaced so that fail() can always call m_onFailure; the default handler
    // prints the message and aborts the process.
    if (!m_onFailure) {
        m_onFailure = [](const std::string& message) {
            std::fprintf(stderr, "ScriptedMessageBox: %s\n", message.c_str());
            std::abort();
        };
    }
}

int ScriptedMessageBox::fail(const std::string& message) {
    m_onFailure(message);
    // Reached only when the handler returns, which the default handler never does.
    return 0;
}

int ScriptedMessageBox::show(std::string_view text, std::string_view caption, UINT type) {
    // The box is recorded with answer 0 before any check, so boxes that fail still appear in
    // shown(); the answer is filled in only on success.
    m_shown.push_back({std::string(text), std::string(caption), type, 0});
    const std::string box = "box \"" + std::string(caption) + "\": \"" + std::string(text) + "\"";
    const std::vector<int> buttons = MessageBoxButtons(type);
    // The set is checked before the queue, so a box with an unknown set leaves the queued answer
    // for the next box.
    if (buttons.empty())
        return fail("unknown button set in style " + std::to_string(type) + " of " + box);
    if (m_answers.empty()) return fail("no scripted answer left for " + box);
    const int id = m_answers.front();
    m_answers.pop_front();
    // The answer has already been popped at this point, so a scripted answer that does not fit the
    // box is used up.
    if (std::find(buttons.begin(), buttons.end(), id) == buttons.end()) {
        return fail("scripted answer " + std::to_string(id) + " (" +
                    std::string(MessageBoxButtonName(id)) + ") is not a button of " + box);
    }
    m_shown.back().answer = id;
    return id;
}

}  // namespace host
