/*
 * Adds break opportunities to text by inserting kZeroWidthSpace inside over-long words, and
 * removes them again. WithLineBreaks splits the text at spaces, tabs and line breaks and counts
 * each word in UTF-8 characters. Words longer than `longest` go to appendBroken, which inserts a
 * break after every `longest` characters and after each '\\' or '/'. WithoutLineBreaks deletes
 * every occurrence of kZeroWidthSpace.
 */
#include "host/win/line_breaks.h"

namespace host {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
// A byte that continues a UTF-8 sequence (never a place to insert).
bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts only bytes that start a character, so a multi-byte UTF-8 character counts once.
std::size_t characters(std::string_view word) {
    std::size_t n = 0;
    for (char c : word) n += continues(c) ? 0 : 1;
    return n;
}

void appendBroken(std::string& out, std::string_view word, std::size_t longest) {
    std::size_t run = 0;  // characters since the last break
    for (std::size_t i = 0; i < word.size();) {
        std::size_t length = 1;  // of this character, in bytes
        while (i + length < word.size() && continues(word[i + length])) ++length;
        out += word.substr(i, length);
        const bool separator = length == 1 && (word[i] == '\\' || word[i] == '/');
        i += length;
        // With longest 3, "abcdefg" becomes "abc", break, "def", break, "g". No break follows the
        // last character, and a break at a separator resets the count.
        if ((separator || ++run >= longest) && i < word.size()) {
            out += kZeroWidthSpace;
            run = 0;
        }
    }
}

}  // namespace

std::string WithLineBreaks(std::string_view text, std::size_t longest) {
    // A limit of 0 is treated as 1.
    if (longest == 0) longest = 1;
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size()) {
        if (isSpace(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !isSpace(text[end])) ++end;
        const std::string_view word = text.substr(i, end - i);
        if (characters(word) > longest) appendBroken(out, word, longest);
        else out += word;
        i = end;
    }
    return out;
}

std::string WithoutLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, kZeroWidthSpace.size()) == kZeroWidthSpace) {
            i += kZeroWidthSpace.size();
            continue;
        }
        out += text[i++];
    }
    return out;
}

}  // namespace host
