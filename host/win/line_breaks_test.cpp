// Break opportunities in long words: where they go, what stays untouched,
// and that taking them out again gives the text back.
#include "host/win/line_breaks.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// The text with each zero-width space shown as '|'.
std::string marked(std::string_view text) {
    std::string out = WithLineBreaks(text, 8);
    for (std::size_t at; (at = out.find(kZeroWidthSpace)) != std::string::npos;)
        out.replace(at, kZeroWidthSpace.size(), "|");
    return out;
}

TEST(LineBreaks, LongWordsBreakAfterSeparatorsAndEveryRunOfTheLimit) {
    struct Case {
        const char* text;
        const char* marked;
    };
    const Case cases[] = {
        {"Unable to open file, C:\\AB.", "Unable to open file, C:\\AB."},           // short words stay whole
        {"C:\\IMAGES\\GAME.TWK", "C:\\|IMAGES\\|GAME.TWK"},                            // after each backslash
        {"/tmp/a/b/c.wav", "/|tmp/|a/|b/|c.wav"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGH|IJKLMNOP|QRST"},                            // a run of 8 without one
        {"C:\\ABCDEFGHIJKLMNOPQ\\X", "C:\\|ABCDEFGH|IJKLMNOP|Q\\|X"},                  // the run counts from a break
        {"C:\\IMAGES\\ ok\n/tmp/x/yyyy", "C:\\|IMAGES\\ ok\n/|tmp/|x/|yyyy"},         // words end at spaces and lines
        {"ABCDEFGH", "ABCDEFGH"},                                                      // exactly the limit
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC",  // nine 2-byte characters
         "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6|\xC3\xBC"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(marked(c.text), c.marked) << c.text;
        EXPECT_EQ(WithoutLineBreaks(WithLineBreaks(c.text, 8)), c.text);
    }
}

// Message 108 with a 240-character image name: no piece between breaks is
// longer than the default limit, so the box can wrap it.
TEST(LineBreaks, AMessageWithAVeryLongPathHasNoUnbreakablePieceOverTheLimit) {
    const std::string name(240, 'N');
    const std::string text = "Unable to open file, C:\\IMAGES\\" + name + "\\" + name + ".TWK.";
    const std::string broken = WithLineBreaks(text);
    std::size_t longest = 0, run = 0;
    for (std::size_t i = 0; i < broken.size();) {
        if (broken.compare(i, kZeroWidthSpace.size(), kZeroWidthSpace) == 0 || broken[i] == ' ') {
            run = 0;
            i += broken[i] == ' ' ? 1 : kZeroWidthSpace.size();
            continue;
        }
        longest = std::max(longest, ++run);
        ++i;
    }
    EXPECT_EQ(longest, 32u);
    EXPECT_EQ(WithoutLineBreaks(broken), text);
}

}  // namespace
}  // namespace host
