#pragma once
// Break opportunities for long words in texts a window wraps: a message box
// sizes itself to its longest unbreakable word, so a long path would make it
// as wide as the screen allows and still run off its edge. Zero-width spaces
// let the text wrap there instead; nothing visible changes.

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// U+200B ZERO WIDTH SPACE in UTF-8.
inline constexpr std::string_view kZeroWidthSpace = "\xE2\x80\x8B";

// `text` (UTF-8) with a zero-width space in every word (a run without
// whitespace) longer than `longest` characters: after each '\' and '/', and
// after every `longest` characters that have no break between them. Shorter
// words and multi-byte characters are left whole.
std::string WithLineBreaks(std::string_view text, std::size_t longest = 32);

// `text` without the zero-width spaces WithLineBreaks added (what the person
// reads, and what a copy of the text should give).
std::string WithoutLineBreaks(std::string_view text);

}  // namespace host
