// Cue-sheet text to files, tracks and index points. Every line is checked
// before it changes the sheet; the first fault ends the parse with its line.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drives/cd_image.h"

namespace host::cd {

namespace {

// The limit applies after a trailing carriage return is dropped; a longer line ends the parse, and
// the failure message repeats the number, so the two must change together.
constexpr std::size_t kMaxLineLength = 4096;

// Only `word` is folded to upper case (ASCII letters only), so `upper` must already be upper case:
// "file" matches "FILE", but no word ever matches "file".
bool upperEquals(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

// Splits a line into words; "quoted text" is one word. nullopt for an
// unterminated quote.
std::optional<std::vector<std::string>> splitWords(std::string_view line) {
    // Quoted text is taken as is, with no escapes, and an empty pair "" gives an empty word. A
    // quote inside an unquoted word, as in ab"c, stays part of that word, because such a word ends
    // only at a space or tab.
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            auto end = line.find('"', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            words.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        auto end = line.find_first_of(" \t", i);
        if (end == std::string_view::npos) end = line.size();
        words.emplace_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

// Accepts one or two characters whose value lies in [low, high] inclusive, so "007" fails on its
// length. from_chars takes no '+', and a value such as "-1" falls below every low used here.
std::optional<int> smallNumber(std::string_view text, int low, int high) {
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

// "mm:ss:ff" with seconds below 60 and frames below 75, as a frame count.
std::optional<std::uint32_t> parseMsf(std::string_view text) {
    auto first = text.find(':');
    // When the first colon is missing, the search starts at npos and also yields npos, so the
    // check below rejects the text.
    auto second = text.find(':', first == std::string_view::npos ? first : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
    auto minutes = text.substr(0, first);
    // Minutes have one to three digits, so the largest time is 999:59:74, which is 4499999 frames
    // and fits easily in 32 bits.
    if (minutes.empty() || minutes.size() > 3) return std::nullopt;
    unsigned m = 0;
    auto [p, ec] = std::from_chars(minutes.data(), minutes.data() + minutes.size(), m);
    if (ec != std::errc() || p != minutes.data() + minutes.size()) return std::nullopt;
    auto s = smallNumber(text.substr(first + 1, second - first - 1), 0, 59);
    auto f = smallNumber(text.substr(second + 1), 0, 74);
    // smallNumber also accepts one digit, so seconds and frames are held here to exactly two. For
    // example, "01:02:03" gives (1*60+2)*75+3 = 4653 frames.
    if (!s || !f || text.substr(first + 1, second - first - 1).size() != 2 || text.substr(second + 1).size() != 2)
        return std::nullopt;
    return (m * 60 + static_cast<unsigned>(*s)) * kFramesPerSecond + static_cast<unsigned>(*f);
}

std::optional<TrackMode> parseMode(std::string_view word) {
    // Modes are matched against trackModeName, case-insensitively, so the cue-sheet spelling of
    // each mode is kept only there.
    for (auto mode : {TrackMode::Audio, TrackMode::Mode1_2048, TrackMode::Mode1_2352, TrackMode::Mode2_2336,
                      TrackMode::Mode2_2352})
        if (upperEquals(word, trackModeName(mode))) return mode;
    return std::nullopt;
}

// Holds the partly built sheet and the state needed across lines. run() moves the sheet out, so
// each Parser serves one parse, and parseCueSheet makes a fresh one for every call.
class Parser {
public:
    std::optional<CueSheet> run(std::string_view text, CueError* error);

private:
    // Returns false so that a handler can end with `return fail(...)`. The error keeps whatever
    // m_line is at the time of the call.
    bool fail(std::string message) {
        m_error = {m_line, std::move(message)};
        return false;
    }
    bool line(const std::vector<std::string>& words);
    bool fileLine(const std::vector<std::string>& words);
    bool trackLine(const std::vector<std::string>& words);
    bool indexLine(const std::vector<std::string>& words);
    bool gapLine(const std::vector<std::string>& words, bool pre);
    bool flagsLine(const std::vector<std::string>& words);
    bool sessionLine(const std::vector<std::string>& words);
    bool finish();

    CueSheet m_sheet;
    CueError m_error;
    int m_line = 0;
    // These two vectors run parallel to m_sheet.files. All three are extended together in
    // fileLine, and indexLine indexes them by the last FILE.
    std::vector<std::uint32_t> m_fileLastFrame;  // last index frame per file
    std::vector<bool> m_fileHasIndex;
    // Each TRACK copies this value, so a REM SESSION line affects only the tracks after it.
    int m_session = 1;  // session of the next TRACK
};

// The path and size stay empty until loadCueSheet resolves the file.
bool Parser::fileLine(const std::vector<std::string>& w) {
    if (w.size() != 3) return fail("FILE needs a file name and a type");
    if (w[1].empty()) return fail("FILE has an empty name");
    if (!upperEquals(w[2], "BINARY")) return fail("FILE type '" + w[2] + "' is not supported (only BINARY)");
    m_sheet.files.push_back(CueFile{w[1], {}, 0});
    m_fileLastFrame.push_back(0);
    m_fileHasIndex.push_back(false);
    return true;
}

bool Parser::trackLine(const std::vector<std::string>& w) {
    if (m_sheet.files.empty()) return fail("TRACK before any FILE");
    if (w.size() != 3) return fail("TRACK needs a number and a mode");
    auto number = smallNumber(w[1], 1, static_cast<int>(kMaxTracks));
    if (!number) return fail("TRACK number '" + w[1] + "' is not 1 to 99");
    // The first track may carry any number from 1 to 99; each later one must be exactly one more
    // than the one before it.
    if (!m_sheet.tracks.empty() && *number != m_sheet.tracks.back().number + 1)
        return fail("TRACK " + w[1] + " does not follow track " + std::to_string(m_sheet.tracks.back().number));
    auto mode = parseMode(w[2]);
    if (!mode) return fail("TRACK mode '" + w[2] + "' is not supported");
    // A track left without an INDEX is caught here, when the next TRACK arrives; the last track is
    // checked in finish().
    if (!m_sheet.tracks.empty() && m_sheet.tracks.back().indexes.empty())
        return fail("track " + std::to_string(m_sheet.tracks.back().number) + " has no INDEX");
    CueTrack track;
    track.number = *number;
    track.mode = *mode;
    track.session = m_session;
    m_sheet.tracks.push_back(track);
    return true;
}

// An INDEX belongs to the last TRACK and the last FILE named, which lets a track's INDEX 00 lie in
// an earlier FILE than its INDEX 01.
bool Parser::indexLine(const std::vector<std::string>& w) {
    if (m_sheet.tracks.empty()) return fail("INDEX before any TRACK");
    if (w.size() != 3) return fail("INDEX needs a number and a time mm:ss:ff");
    auto number = smallNumber(w[1], 0, 99);
    if (!number) return fail("INDEX number '" + w[1] + "' is not 0 to 99");
    auto frame = parseMsf(w[2]);
    if (!frame) return fail("INDEX time '" + w[2] + "' is not mm:ss:ff with ss < 60 and ff < 75");
    auto& track = m_sheet.tracks.back();
    // The first index must be 00 or 01, and each later one must be the next number: 00, 01, 02
    // passes, while a track starting at 02 fails, because 1 is expected.
    int expected = track.indexes.empty() ? (*number == 0 ? 0 : 1) : track.indexes.back().number + 1;
    if (*number != expected) return fail("INDEX " + w[1] + " out of order");
    if (track.postgap) return fail("INDEX after POSTGAP");
    std::size_t file = m_sheet.files.size() - 1;
    // Within one FILE, times run across tracks: the first starts at 00:00:00, and each later one
    // may equal the previous time but not fall below it. For example, 03:00:00 followed by
    // 02:59:74 fails.
    if (!m_fileHasIndex[file] && *frame != 0) return fail("the first INDEX of a FILE must be 00:00:00");
    if (m_fileHasIndex[file] && *frame < m_fileLastFrame[file]) return fail("INDEX time goes backwards");
    m_fileHasIndex[file] = true;
    m_fileLastFrame[file] = *frame;
    track.indexes.push_back(CueIndex{*number, file, *frame});
    return true;
}

// A second PREGAP or POSTGAP in the same track overwrites the first. The value is a sector count;
// for example, 00:02:00 gives 150.
bool Parser::gapLine(const std::vector<std::string>& w, bool pre) {
    if (m_sheet.tracks.empty()) return fail(std::string(pre ? "PREGAP" : "POSTGAP") + " before any TRACK");
    if (w.size() != 2) return fail(std::string(pre ? "PREGAP" : "POSTGAP") + " needs a time mm:ss:ff");
    auto frames = parseMsf(w[1]);
    if (!frames) return fail("gap time '" + w[1] + "' is not mm:ss:ff with ss < 60 and ff < 75");
    auto& track = m_sheet.tracks.back();
    if (pre && !track.indexes.empty()) return fail("PREGAP after INDEX");
    if (!pre && track.indexes.empty()) return fail("POSTGAP before INDEX");
    (pre ? track.pregap : track.postgap) = *frames;
    return true;
}

// A FLAGS line with no values is accepted. SCMS is accepted and dropped, and flags only
// accumulate: a later FLAGS line never clears one.
bool Parser::flagsLine(const std::vector<std::string>& w) {
    if (m_sheet.tracks.empty()) return fail("FLAGS before any TRACK");
    auto& track = m_sheet.tracks.back();
    for (std::size_t i = 1; i < w.size(); ++i) {
        if (upperEquals(w[i], "DCP")) track.digitalCopyPermitted = true;
        else if (upperEquals(w[i], "4CH")) track.fourChannel = true;
        else if (upperEquals(w[i], "PRE")) track.preEmphasis = true;
        else if (!upperEquals(w[i], "SCMS")) return fail("unknown FLAGS value '" + w[i] + "'");
    }
    return true;
}

// Sessions count up from 1 in steps of one.
bool Parser::sessionLine(const std::vector<std::string>& w) {
    auto number = w.size() == 3 ? smallNumber(w[2], 1, 99) : std::nullopt;
    if (!number) return fail("REM SESSION needs a session number 1 to 99");
    int current = m_sheet.tracks.empty() ? 0 : m_sheet.tracks.back().session;
    if (m_sheet.tracks.empty() ? *number != 1 : (*number != current && *number != current + 1))
        return fail("REM SESSION " + w[2] + " does not follow session " + std::to_string(current));
    m_session = *number;
    return true;
}

bool Parser::line(const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    // Any other REM line is ignored whatever follows it.
    if (upperEquals(cmd, "REM")) {
        if (w.size() >= 2 && upperEquals(w[1], "SESSION")) return sessionLine(w);
        return true;
    }
    if (upperEquals(cmd, "FILE")) return fileLine(w);
    if (upperEquals(cmd, "TRACK")) return trackLine(w);
    if (upperEquals(cmd, "INDEX")) return indexLine(w);
    if (upperEquals(cmd, "PREGAP")) return gapLine(w, true);
    if (upperEquals(cmd, "POSTGAP")) return gapLine(w, false);
    if (upperEquals(cmd, "FLAGS")) return flagsLine(w);
    if (upperEquals(cmd, "CATALOG")) {
        bool digits = w.size() == 2 && w[1].size() == 13;
        // When the shape is wrong, the loop runs over an empty string, so w[1] is never read when
        // it may not exist.
        for (char c : digits ? w[1] : std::string()) digits = digits && c >= '0' && c <= '9';
        if (!digits) return fail("CATALOG needs exactly 13 digits");
        m_sheet.catalog = w[1];
        return true;
    }
    if (upperEquals(cmd, "ISRC")) {
        // Only the length of the code is checked, not its characters.
        if (m_sheet.tracks.empty() || w.size() != 2 || w[1].size() != 12) return fail("ISRC needs 12 characters in a TRACK");
        m_sheet.tracks.back().isrc = w[1];
        return true;
    }
    // These CD-text commands must carry exactly one text; the text itself is not kept.
    for (auto text : {"TITLE", "PERFORMER", "SONGWRITER", "CDTEXTFILE"}) {
        if (upperEquals(cmd, text)) {
            if (w.size() != 2) return fail(cmd + " needs one text");
            return true;
        }
    }
    return fail("unknown cue sheet command '" + cmd + "'");
}

bool Parser::finish() {
    m_line = 0;
    if (m_sheet.tracks.empty()) return fail("the cue sheet has no TRACK");
    if (m_sheet.tracks.back().indexes.empty())
        return fail("track " + std::to_string(m_sheet.tracks.back().number) + " has no INDEX");
    for (const auto& track : m_sheet.tracks) {
        bool hasOne = false;
        for (const auto& index : track.indexes) hasOne = hasOne || index.number == 1;
        if (!hasOne) return fail("track " + std::to_string(track.number) + " has no INDEX 01");
    }
    for (std::size_t f = 0; f < m_sheet.files.size(); ++f)
        if (!m_fileHasIndex[f]) return fail("FILE \"" + m_sheet.files[f].name + "\" has no INDEX");
    return true;
}

// The text is split at '\n', with one '\r' dropped from each line. The length and NUL checks come
// before splitting into words. The first failure stops the loop. Empty text never enters the loop,
// and finish() then reports that there is no TRACK.
std::optional<CueSheet> Parser::run(std::string_view text, CueError* error) {
    std::size_t pos = 0;
    bool ok = true;
    if (text.starts_with("\xEF\xBB\xBF")) pos = 3;  // a byte-order mark some editors write
    while (ok && pos < text.size()) {
        ++m_line;
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        auto lineText = text.substr(pos, end - pos);
        // After the last line, pos may lie one past the end; the loop condition stops there, so a
        // final newline adds no empty line.
        pos = end + 1;
        if (!lineText.empty() && lineText.back() == '\r') lineText.remove_suffix(1);
        if (lineText.size() > kMaxLineLength) {
            ok = fail("line longer than 4096 characters");
            break;
        }
        if (lineText.find('\0') != std::string_view::npos) {
            ok = fail("line holds a NUL byte");
            break;
        }
        auto words = splitWords(lineText);
        if (!words) ok = fail("unterminated quote");
        else if (!words->empty()) ok = line(*words);
    }
    if (ok) ok = finish();
    if (!ok) {
        if (error) *error = m_error;
        return std::nullopt;
    }
    return std::move(m_sheet);
}

}  // namespace

std::optional<CueSheet> parseCueSheet(std::string_view text, CueError* error) {
    return Parser().run(text, error);
}

}  // namespace host::cd
