/*
 * Pins down the behaviour of both formatters with table-driven googletest suites. Case rows hold
 * patterns that must format cleanly. Each runs through the Checked variant, the text-only variant
 * and the pattern check, and all three must agree with the expected text and report no problem.
 * Fault rows hold broken patterns or arguments: the text must keep the faulty placeholder
 * verbatim, and the problem must contain a given fragment. A few plain tests cover the listing of
 * several problems, the width limit, syntax checks without arguments and how MessageArg picks its
 * kind.
 */
#include "host/win/format_message.h"

#include <gtest/gtest.h>

#include "host/base/win_types.h"

namespace host {
namespace {

// One row of a clean-format suite: the pattern, its arguments and the exact text expected.
struct Case {
    const char* pattern;
    MessageArgs args;
    std::string expected;
};

// Googletest calls this to print a parameter in test names and failure messages; only the pattern
// is shown.
void PrintTo(const Case& c, std::ostream* os) {
    *os << '"' << c.pattern << '"';
}

// ---- message insert syntax: texts that format cleanly ----------------------

class MessageFormats : public testing::TestWithParam<Case> {};

// One row is checked through all three entry points. A difference between the checked and
// text-only paths fails here, as does a syntax check that rejects a pattern which formats cleanly.
TEST_P(MessageFormats, GivesTheExpectedText) {
    const Case& c = GetParam();
    const FormattedText result = FormatMessageChecked(c.pattern, c.args);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_TRUE(result.ok()) << result.problem;
    EXPECT_EQ(FormatMessage(c.pattern, c.args), c.expected);
    // The pattern check must accept every pattern that formats without problems, even though it
    // sees no arguments.
    EXPECT_EQ(CheckMessagePattern(c.pattern), "");
}

// The builder's own texts.
INSTANTIATE_TEST_SUITE_P(
    BuilderTexts, MessageFormats,
    testing::Values(
        Case{"Unable to open file, %1!s!.",
             {"C:\\IMAGES\\GAMES.TWK"},
             "Unable to open file, C:\\IMAGES\\GAMES.TWK."},
        Case{"Error reading from drive %1!c!:.", {'E'}, "Error reading from drive E:."},
        Case{"Please insert the CD labeled %1!s! into drive %2!c!:.",
             {"GAMES_1", 'D'},
             "Please insert the CD labeled GAMES_1 into drive D:."},
        Case{"Building Track %1!d! of %2!d!", {2, 5}, "Building Track 2 of 5"},
        Case{"Build delayed till %1!d!:%2!02d! on %3!s!",
             {9, 5, "Monday"},
             "Build delayed till 9:05 on Monday"},
        Case{"Track %1!02d!", {7}, "Track 07"}, Case{"%1!4d! MB", {12}, "  12 MB"},
        Case{"%1!4d! MB", {123456}, "123456 MB"},
        Case{"Total converted: %1!d!%%", {42}, "Total converted: 42%"},
        Case{"Fatal ACM error %1!s! returned %2!d!",
             {"acmStreamOpen", 512},
             "Fatal ACM error acmStreamOpen returned 512"},
        Case{"Error writing temporary file.(%1!d!)", {0}, "Error writing temporary file.(0)"},
        // "% " after the insert is a single space; the percent sign is the figure's.
        Case{"%1!9s!% Data Compression Ratio\n", {"40%"}, "      40% Data Compression Ratio\n"},
        Case{"%1!9s! Bytes per second transferred\n\n",
             {"176400"},
             "   176400 Bytes per second transferred\n\n"},
        Case{
            "%1!9s! Bytes available on CD\n", {"1234567890"}, "1234567890 Bytes available on CD\n"},
        Case{"Error opening drive %1!c! as CD Player.  Check to make sure\nthat the drive %1!c! is "
             "selected",
             {'F'},
             "Error opening drive F as CD Player.  Check to make sure\nthat the drive F is "
             "selected"},
        Case{"You have chosen to close %1!s!.\n\nStop %1!s! now?",
             {"solplay"},
             "You have chosen to close solplay.\n\nStop solplay now?"}));

// Insert numbering and escapes. "%100" reads only two digits, so insert 10 is followed by a
// literal "0". "%0" drops everything after it, including a later insert whose argument is absent.
// "%3%!" is insert 3 followed by an escaped '!', and unknown escapes such as "%b" yield the
// letter.
INSTANTIATE_TEST_SUITE_P(
    InsertsAndEscapes, MessageFormats,
    testing::Values(
        Case{"%1 - Managing Images", {"Solvane"}, "Solvane - Managing Images"},  // bare %1 is !s!
        Case{"%2 before %1", {"a", "b"}, "b before a"}, Case{"%1, %1 and %1", {"x"}, "x, x and x"},
        Case{"only %1", {"one", "unused", 3}, "only one"},
        Case{"%12.", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, "twelve"}, "twelve."},
        Case{"%100", {1, 2, 3, 4, 5, 6, 7, 8, 9, "ten"}, "ten0"},  // two digits at most
        Case{"a%nb", {}, "a\nb"}, Case{"a%rb%tc", {}, "a\rb\tc"},
        Case{"cut here%0 not shown %1!d!", {}, "cut here"}, Case{"50%% off%.", {}, "50% off."},
        Case{"%1!d! of %2!d! agree: it is %3%!", {4, 5, "Best"}, "4 of 5 agree: it is Best!"},
        Case{"%b%z", {}, "bz"}, Case{"no inserts at all", {}, "no inserts at all"},
        Case{"", {}, ""}));

// These rows mirror C printf results, including the 32-bit narrowing without "ll" or "I64":
// 4294967295 with "d" prints -1, and 5000000000 prints 705032704. "% 1!d!" shows that a space
// after '%' is an escape, so the rest of that text is literal.
INSTANTIATE_TEST_SUITE_P(
    Conversions, MessageFormats,
    testing::Values(Case{"[%1!-5s!]", {"ab"}, "[ab   ]"}, Case{"[%1!5s!]", {"ab"}, "[   ab]"},
                    Case{"[%1!.2s!]", {"abcdef"}, "[ab]"},
                    Case{"[%1!5.2s!]", {"abcdef"}, "[   ab]"}, Case{"[%1!3c!]", {'x'}, "[  x]"},
                    Case{"%1!c!", {66}, "B"}, Case{"%1!d!", {'A'}, "65"},
                    Case{"%1!i!", {-17}, "-17"}, Case{"%1!+d! %2!+d!", {5, -5}, "+5 -5"},
                    Case{"[% 1!d!]", {7}, "[ 1!d!]"},  // "% " is an escape, not a flag
                    Case{"[%1! d!]", {7}, "[ 7]"}, Case{"%1!05d!", {-42}, "-0042"},
                    Case{"[%1!-4d!]", {7}, "[7   ]"}, Case{"[%1!-04d!]", {7}, "[7   ]"},
                    Case{"%1!.3d!", {7}, "007"}, Case{"[%1!6.3d!]", {-7}, "[  -007]"},
                    Case{"[%1!.0d!]", {0}, "[]"}, Case{"%1!x! %1!X!", {255}, "ff FF"},
                    Case{"%1!#x! %1!#X! %2!#x!", {255, 0}, "0xff 0XFF 0"},
                    Case{"%1!08X!", {0xABC}, "00000ABC"}, Case{"%1!#010x!", {0xABC}, "0x00000abc"},
                    Case{"%1!o! %1!#o!", {8}, "10 010"}, Case{"%1!u!", {-1}, "4294967295"},
                    Case{"%1!lu!", {4000000000u}, "4000000000"}, Case{"%1!x!", {-1}, "ffffffff"},
                    Case{"%1!d!", {4294967295u}, "-1"},          // 32-bit int, as the C rule has it
                    Case{"%1!d!", {5000000000LL}, "705032704"},  // truncated to 32 bits
                    Case{"%1!I64d!", {5000000000LL}, "5000000000"},
                    Case{"%1!lld!", {-5000000000LL}, "-5000000000"},
                    Case{"%1!I64u!", {-1}, "18446744073709551615"},
                    Case{"%1!d!", {INT32_MIN}, "-2147483648"},
                    Case{"%1!I64d!", {INT64_MIN}, "-9223372036854775808"},
                    Case{"%1!hd! %1!I32d! %2!S! %3!C!", {-3, "x", 'y'}, "-3 -3 x y"}));

// ---- message insert syntax: faults stay visible and are named --------------

struct Fault {
    const char* pattern;
    MessageArgs args;
    // Text expected after formatting, with each faulty placeholder left as written.
    std::string expected;
    // Fragment that must appear somewhere in the problem text. Matching a substring keeps each row
    // independent of the other entries and of the separators.
    std::string problemPart;
};

void PrintTo(const Fault& c, std::ostream* os) {
    *os << '"' << c.pattern << '"';
}

class MessageFaults : public testing::TestWithParam<Fault> {};

// Only the presence of the fragment is checked, not the full problem text.
TEST_P(MessageFaults, KeepThePlaceholderAndNameTheProblem) {
    const Fault& c = GetParam();
    const FormattedText result = FormatMessageChecked(c.pattern, c.args);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_NE(result.problem.find(c.problemPart), std::string::npos) << result.problem;
}

// Covers each failure reason. "%1!! and %2!s!" keeps the empty spec yet still fills insert 2.
// "drive %1!c" keeps everything after the unclosed '!'. Twenty nines as a precision report the
// limit instead of overflowing. "%1!*s!" is rejected even though an integer is supplied for the
// '*'.
INSTANTIATE_TEST_SUITE_P(
    All, MessageFaults,
    testing::Values(
        Fault{"%3!d! left of %1", {1, 2}, "%3!d! left of %1", "no argument 3 (2 given)"},
        Fault{"Unable to open file, %1!s!.", {}, "Unable to open file, %1!s!.", "no argument 1"},
        Fault{"%1", {}, "%1", "\"%1\": no argument 1 (0 given)"},
        Fault{"%99!d!", {1}, "%99!d!", "no argument 99"},
        Fault{"n=%1!d!.",
              {"abc"},
              "n=%1!d!.",
              "argument 1 is a string, the conversion prints a number"},
        Fault{"%1!s!", {5}, "%1!s!", "argument 1 is a number"},
        Fault{"%1!s!", {'c'}, "%1!s!", "argument 1 is a character"},
        Fault{"%1!c!", {"x"}, "%1!c!", "prints a character"},
        Fault{"a %1!q! b", {1}, "a %1!q! b", "conversion 'q' is not supported"},
        Fault{"%1!f!", {1}, "%1!f!", "conversion 'f' is not supported"},
        Fault{"%1!n!", {1}, "%1!n!", "conversion 'n' is not supported"},
        Fault{"%1!p!", {1}, "%1!p!", "not supported"},
        Fault{"drive %1!c", {'D'}, "drive %1!c", "no closing '!'"},
        Fault{"%1!! and %2!s!", {1, "b"}, "%1!! and b", "no conversion character"},
        Fault{"%1!ds! %2", {1, "z"}, "%1!ds! z", "unexpected text after the conversion"},
        Fault{"%1!99999s!", {"x"}, "%1!99999s!", "above 4096"},
        Fault{"%1!.99999999999999999999d!", {1}, "%1!.99999999999999999999d!", "above 4096"},
        Fault{"%1!*s!", {3, "x"}, "%1!*s!", "'*' widths are not supported"},
        Fault{"100%", {}, "100%", "a lone '%' ends the text"},
        Fault{"%1!hd! %2!d!", {"x", "y"}, "%1!hd! %2!d!", "\"%1!hd!\": argument 1 is a string"}));

// A single argument "a" yields three different faults: a kind mismatch, an unsupported conversion
// and a missing argument. Each must appear under its own quoted placeholder, and the text keeps
// all three.
TEST(MessageFaults, EveryProblemIsListed) {
    const FormattedText result = FormatMessageChecked("%1!d! %2!q! %3", {"a"});
    EXPECT_EQ(result.text, "%1!d! %2!q! %3");
    EXPECT_NE(result.problem.find("\"%1!d!\""), std::string::npos) << result.problem;
    EXPECT_NE(result.problem.find("\"%2!q!\""), std::string::npos) << result.problem;
    EXPECT_NE(result.problem.find("\"%3\""), std::string::npos) << result.problem;
}

// 4096 itself is accepted: "x" padded to width 4096 gives exactly 4096 characters.
TEST(MessageFaults, WidthIsBoundedAtTheLimit) {
    EXPECT_EQ(FormatMessage("%1!4096s!", {"x"}).size(), 4096u);
}

// Without arguments only syntax is judged. A valid spec passes although no argument exists, while
// an unsupported conversion or an unclosed spec is reported.
TEST(MessagePatternCheck, FindsSyntaxFaultsWithoutArguments) {
    EXPECT_EQ(CheckMessagePattern("Building Track %1!d! of %2!d!"), "");
    EXPECT_EQ(CheckMessagePattern("%1!9s!% Audio Compressio Ratio\n"), "");
    EXPECT_NE(CheckMessagePattern("Track %1!02q!"), "");
    EXPECT_NE(CheckMessagePattern("Track %1!02d"), "");
}

// ---- printf placeholders ---------------------------------------------------

class PrintfFormats : public testing::TestWithParam<Case> {};

// Same three-way agreement as for the message syntax, using the printf entry points.
TEST_P(PrintfFormats, GivesTheExpectedText) {
    const Case& c = GetParam();
    const FormattedText result = FormatPrintfChecked(c.pattern, c.args);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_TRUE(result.ok()) << result.problem;
    EXPECT_EQ(FormatPrintf(c.pattern, c.args), c.expected);
    EXPECT_EQ(CheckPrintfPattern(c.pattern), "");
}

// Each sequential placeholder takes the next argument. "%C" prints a character, "%08X" pads hex
// with zeros, and "%u" of -1 prints the 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    MountTexts, PrintfFormats,
    testing::Values(Case{"Unable to eject disc from %s", {"E:"}, "Unable to eject disc from E:"},
                    Case{"Unable to insert %s in %s",
                         {"C:\\GAMES.TWK", "E:"},
                         "Unable to insert C:\\GAMES.TWK in E:"},
                    Case{"(%c:)", {'F'}, "(F:)"}, Case{"%d Files Found", {3}, "3 Files Found"},
                    Case{"%s (%C:)", {"GAMES", 'D'}, "GAMES (D:)"},
                    Case{"%s %C:[%d%%]", {"Solvane", 'D', 42}, "Solvane D:[42%]"},
                    Case{"The SMP_RETURN_3F Return Code is 0x%08Xh\n",
                         {0x1F},
                         "The SMP_RETURN_3F Return Code is 0x0000001Fh\n"},
                    Case{"%4d MB", {12}, "  12 MB"},
                    Case{"%I64d MB", {5000000000LL}, "5000000000 MB"}, Case{"%ld", {-3}, "-3"},
                    Case{"_%d.WAV", {2}, "_2.WAV"},
                    Case{"[%02d] %02d:%02d", {3, 1, 7}, "[03] 01:07"},
                    Case{"%s -y %s", {"unins.exe", "x.isu"}, "unins.exe -y x.isu"},
                    Case{"[%-6s|%6s|%.2s]", {"ab", "cd", "efgh"}, "[ab    |    cd|ef]"},
                    Case{"%u %x %o", {-1, 255, 8}, "4294967295 ff 10"}, Case{"100%%", {}, "100%"}));

class PrintfFaults : public testing::TestWithParam<Fault> {};

TEST_P(PrintfFaults, KeepThePlaceholderAndNameTheProblem) {
    const Fault& c = GetParam();
    const FormattedText result = FormatPrintfChecked(c.pattern, c.args);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_NE(result.problem.find(c.problemPart), std::string::npos) << result.problem;
}

// "%d" with two arguments formats the first and reports the leftover. "%n%s" and "%5.2f|%d" show
// that a rejected placeholder consumes no argument, so the next placeholder still gets argument 1.
// A '%' at the end and a bare "%l" both lack a conversion character.
INSTANTIATE_TEST_SUITE_P(
    All, PrintfFaults,
    testing::Values(
        Fault{"%d Files Found", {"three"}, "%d Files Found", "argument 1 is a string"},
        Fault{"Unable to insert %s in %s",
              {"A.TWK"},
              "Unable to insert A.TWK in %s",
              "\"%s\": no argument 2 (1 given)"},
        Fault{"%s", {}, "%s", "no argument 1 (0 given)"},
        Fault{"(%c:)", {"F"}, "(%c:)", "prints a character"},
        Fault{"%s", {7}, "%s", "argument 1 is a number"},
        Fault{"%d", {1, 2}, "1", "2 arguments given, 1 used"},
        Fault{"%n%s", {"x"}, "%nx", "conversion 'n' is not supported"},
        Fault{"%5.2f|%d", {4}, "%5.2f|4", "conversion 'f' is not supported"},  // takes no argument
        Fault{"%*d", {3, 4}, "%*d", "'*' widths are not supported"},
        Fault{"%-99999d", {1}, "%-99999d", "above 4096"},
        Fault{"ends with %", {}, "ends with %", "no conversion character"},
        Fault{"%l", {1}, "%l", "no conversion character"}));

// "%C" passes the syntax check; "%q" is reported.
TEST(PrintfPatternCheck, FindsSyntaxFaultsWithoutArguments) {
    EXPECT_EQ(CheckPrintfPattern("%s (%C:)"), "");
    EXPECT_NE(CheckPrintfPattern("%s %q"), "");
}

// The kind follows the C++ type: every string form is String, char is Char, and other integers,
// including unsigned char, are Integer. 4000000000 keeps its value, and a null const char* formats
// as an empty string.
TEST(MessageArgs, KindsFollowTheArgumentType) {
    EXPECT_EQ(MessageArg("x").kind(), MessageArg::Kind::String);
    EXPECT_EQ(MessageArg(std::string("x")).kind(), MessageArg::Kind::String);
    EXPECT_EQ(MessageArg(std::string_view("x")).kind(), MessageArg::Kind::String);
    EXPECT_EQ(MessageArg('x').kind(), MessageArg::Kind::Char);
    EXPECT_EQ(MessageArg(static_cast<unsigned char>(200)).kind(), MessageArg::Kind::Integer);
    EXPECT_EQ(MessageArg(DWORD{4000000000u}).integer(), 4000000000);
    const char* none = nullptr;
    EXPECT_EQ(FormatMessage("[%1]", {none}), "[]");
}

}  // namespace
}  // namespace host
