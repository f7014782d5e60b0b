#pragma once
// The format chooser: the manager's dialogue that lets the person pick a
// format, restricted to the formats a given source converts into. The
// dialogue itself is a port: the console adapter below lists the formats and
// reads a number, the scripted one answers tests from a queue, and a GUI
// adapter elsewhere shows a real dialogue.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/audio/acm.h"

namespace host::audio {

inline constexpr DWORD ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT = 0x00000040;
inline constexpr DWORD ACM_FORMATENUMF_INPUT = 0x00800000;
inline constexpr DWORD kAcmFormatChooseSize = 232;

struct ACMFORMATCHOOSE {
    DWORD cbStruct = kAcmFormatChooseSize;
    DWORD fdwStyle = 0;
    WaveFormat* pwfx = nullptr;  // in: the format to start from (INITTOWFXSTRUCT); out: the choice
    DWORD cbwfx = 0;             // room for the choice: 18 + its extra bytes must fit
    std::string pszTitle;
    DWORD fdwEnum = 0;                    // ACM_FORMATENUMF_INPUT restricts the list ...
    const WaveFormat* pwfxEnum = nullptr;  // ... to formats this source converts into
    std::string szFormatTag;              // out: the choice's tag name
    std::string szFormat;                 // out: the choice's description
};

// One entry of the chooser's list.
struct FormatChoice {
    WaveFormat format;
    std::string tagName;
    std::string description;
};

class FormatChooserPort {
public:
    virtual ~FormatChooserPort() = default;
    // Shows `title` and the list; `current` is the entry the dialogue starts
    // on, if the start format is listed. Returns MMSYSERR_NOERROR with
    // *chosen set, ACMERR_CANCELED, or another error of the dialogue.
    virtual MMRESULT choose(std::string_view title, const std::vector<FormatChoice>& choices,
                            std::optional<std::size_t> current, WaveFormat* chosen) = 0;
};

// Runs the chooser. Errors: MMSYSERR_INVALPARAM for a short cbStruct, a null
// pwfx or a cbwfx below 18, or an ENUMF_INPUT without pwfxEnum;
// ACMERR_NOTPOSSIBLE when the choice does not fit into cbwfx bytes (the
// buffer is then unchanged); ACMERR_CANCELED or the port's error as the
// port answers. On success *pwfx holds the choice and the two names are set.
MMRESULT acmFormatChoose(ACMFORMATCHOOSE* choose, FormatChooserPort& port);

// Terminal chooser: prints the numbered list to `outFd` with the start
// format marked, and reads a number from `inFd`; an empty line keeps the
// marked format, "c" or the end of input cancels, anything else asks again.
class ConsoleFormatChooser : public FormatChooserPort {
public:
    explicit ConsoleFormatChooser(int inFd = 0, int outFd = 2) : m_in(inFd), m_out(outFd) {}
    MMRESULT choose(std::string_view title, const std::vector<FormatChoice>& choices,
                    std::optional<std::size_t> current, WaveFormat* chosen) override;

private:
    bool readLine(std::string& line);
    void write(std::string_view text);
    int m_in;
    int m_out;
};

// Test chooser: records every call and answers from a queue with a list
// index, a format (listed or not) or an error code such as ACMERR_CANCELED.
// A call without a queued answer, or an index past the list, goes to the
// failure handler (default: print and abort) and returns ACMERR_CANCELED.
class ScriptedFormatChooser : public FormatChooserPort {
public:
    using Answer = std::variant<std::size_t, WaveFormat, MMRESULT>;
    struct Call {
        std::string title;
        std::vector<FormatChoice> choices;
        std::optional<std::size_t> current;
    };
    using FailureHandler = std::function<void(const std::string&)>;

    explicit ScriptedFormatChooser(FailureHandler onFailure = {});
    void answerIndex(std::size_t index) { m_answers.emplace_back(index); }
    void answerFormat(const WaveFormat& format) { m_answers.emplace_back(format); }
    void answerError(MMRESULT error) { m_answers.emplace_back(error); }

    MMRESULT choose(std::string_view title, const std::vector<FormatChoice>& choices,
                    std::optional<std::size_t> current, WaveFormat* chosen) override;

    const std::vector<Call>& calls() const { return m_calls; }
    std::size_t pendingAnswers() const { return m_answers.size(); }

private:
    MMRESULT fail(const std::string& message);
    FailureHandler m_onFailure;
    std::deque<Answer> m_answers;
    std::vector<Call> m_calls;
};

}  // namespace host::audio
