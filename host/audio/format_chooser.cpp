/*
 * Turns a format-choose request into a list the person picks from, then copies the pick back into
 * the request. acmFormatChoose checks the request, lists every format the source converts into,
 * marks the start entry and hands everything to a FormatChooserPort. The source is either the
 * caller's pwfxEnum or cdAudioFormat(). The console port prints the list and reads a 1-based
 * number from a file descriptor. The scripted port records each call and answers from a queue
 * filled beforehand.
 */
#include "host/audio/format_chooser.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/audio/format_catalog.h"

namespace host::audio {
namespace {

// Names and descriptions come from the catalog; "?" is shown wherever the catalog has none.
std::vector<FormatChoice> choicesFor(const WaveFormat& source) {
    std::vector<FormatChoice> choices;
    for (const WaveFormat& format : formatsConvertibleFrom(source))
        choices.push_back({format, formatTagName(format.formatTag).value_or("?"),
                           formatDescription(format).value_or("?")});
    return choices;
}

}  // namespace

MMRESULT acmFormatChoose(ACMFORMATCHOOSE* choose, FormatChooserPort& port) {
    // Every parameter check runs before the port is asked, so a bad request never opens the
    // dialogue.
    if (!choose || choose->cbStruct < kAcmFormatChooseSize || !choose->pwfx ||
        choose->cbwfx < kWaveFormatFixedSize)
        return MMSYSERR_INVALPARAM;
    const bool restricted = choose->fdwEnum & ACM_FORMATENUMF_INPUT;
    if (restricted && !choose->pwfxEnum) return MMSYSERR_INVALPARAM;
    // Without ACM_FORMATENUMF_INPUT, the list is whatever converts from cdAudioFormat().
    const std::vector<FormatChoice> choices =
        choicesFor(restricted ? *choose->pwfxEnum : cdAudioFormat());
    std::optional<std::size_t> current;
    // current stays empty when the style flag is off or when *pwfx equals no listed format
    // exactly.
    if (choose->fdwStyle & ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT) {
        auto it = std::find_if(choices.begin(), choices.end(),
                               [&](const FormatChoice& c) { return c.format == *choose->pwfx; });
        if (it != choices.end()) current = static_cast<std::size_t>(it - choices.begin());
    }
    WaveFormat chosen;
    const MMRESULT result = port.choose(choose->pszTitle, choices, current, &chosen);
    if (result != MMSYSERR_NOERROR) return result;
    // The size is checked only after the dialogue. A choice whose byteSize() exceeds cbwfx is
    // therefore refused with *pwfx and both names left as they were.
    if (chosen.byteSize() > choose->cbwfx) return ACMERR_NOTPOSSIBLE;
    *choose->pwfx = chosen;
    choose->szFormatTag = formatTagName(chosen.formatTag).value_or("");
    choose->szFormat = formatDescription(chosen).value_or("");
    return MMSYSERR_NOERROR;
}

// Retries after EINTR and after short writes until all text is out. Any other error, or a
// zero-byte write, silently drops the rest.
void ConsoleFormatChooser::write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(m_out, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads one byte at a time so nothing past the newline is taken from the descriptor. Dropping '\r'
// lets CRLF input work. At end of input, a partial line still counts as read; an empty one returns
// false.
bool ConsoleFormatChooser::readLine(std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(m_in, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line.empty();
        if (c == '\n') return true;
        if (c != '\r') line.push_back(c);
    }
}

MMRESULT ConsoleFormatChooser::choose(std::string_view title,
                                      const std::vector<FormatChoice>& choices,
                                      std::optional<std::size_t> current, WaveFormat* chosen) {
    if (choices.empty()) return ACMERR_NOTPOSSIBLE;
    std::string text = std::string(title) + "\n";
    for (std::size_t i = 0; i < choices.size(); ++i) {
        char number[32];
        // For example, current 2 and i 2 print "*  3  " before the name; unmarked rows start with
        // a space instead of '*'.
        std::snprintf(number, sizeof number, "%c%3zu  ", current == i ? '*' : ' ', i + 1);
        text += number + choices[i].tagName + ", " + choices[i].description + "\n";
    }
    write(text);
    for (;;) {
        write(current ? "Format number (Enter keeps *, c cancels): "
                      : "Format number (c cancels): ");
        std::string line;
        if (!readLine(line)) {
            write("\nNo answer: cancelled.\n");
            return ACMERR_CANCELED;
        }
        if (line == "c" || line == "C") return ACMERR_CANCELED;
        // An empty line with no marked entry falls through, fails the number check below, and the
        // prompt repeats.
        if (line.empty() && current) {
            *chosen = choices[*current].format;
            return MMSYSERR_NOERROR;
        }
        char* end = nullptr;
        const unsigned long n = std::strtoul(line.c_str(), &end, 10);
        // Requiring *end to be '\0' rejects trailing text such as "3x". The range check maps the
        // 1-based answer to choices[n - 1].
        if (!line.empty() && *end == '\0' && n >= 1 && n <= choices.size()) {
            *chosen = choices[n - 1].format;
            return MMSYSERR_NOERROR;
        }
        write("\"" + line + "\" is no format number; give 1 to " +
              std::to_string(choices.size()) + ".\n");
    }
}

ScriptedFormatChooser::ScriptedFormatChooser(FailureHandler onFailure)
    : m_onFailure(std::move(onFailure)) {
    // An empty handler is replaced by one that prints to stderr and aborts.
    if (!m_onFailure)
        m_onFailure = [](const std::string& message) {
            std::fprintf(stderr, "ScriptedFormatChooser: %s\n", message.c_str());
            std::abort();
        };
}

// Returns only when the handler itself returns, as a test's recording handler would.
MMRESULT ScriptedFormatChooser::fail(const std::string& message) {
    m_onFailure(message);
    return ACMERR_CANCELED;
}

MMRESULT ScriptedFormatChooser::choose(std::string_view title,
                                       const std::vector<FormatChoice>& choices,
                                       std::optional<std::size_t> current, WaveFormat* chosen) {
    // Recorded before the queue is checked, so failing calls also show up in calls().
    m_calls.push_back({std::string(title), choices, current});
    if (m_answers.empty()) return fail("chooser opened with no answer queued");
    const Answer answer = m_answers.front();
    m_answers.pop_front();
    // Index answers count from 0, unlike the console's numbers.
    if (const auto* index = std::get_if<std::size_t>(&answer)) {
        if (*index >= choices.size())
            return fail("answer index " + std::to_string(*index) + " is past the list of " +
                        std::to_string(choices.size()));
        *chosen = choices[*index].format;
        return MMSYSERR_NOERROR;
    }
    if (const auto* format = std::get_if<WaveFormat>(&answer)) {
        *chosen = *format;
        return MMSYSERR_NOERROR;
    }
    // An error answer is returned as it stands; *chosen is left untouched.
    return std::get<MMRESULT>(answer);
}

}  // namespace host::audio
