/*
 * Tests the message-box port in three groups. The first checks that the constants keep Windows'
 * numeric values and that the helpers derive the buttons, the default and the safe answer for each
 * style. The second checks that the scripted box records boxes, answers in queue order and reports
 * each failure case through a collecting handler. The third checks the console box, first on a
 * pipe and then on a pseudo-terminal. Console output goes to a non-blocking pipe that drain()
 * empties after each call, and terminal tests type keys into the master side before show() reads
 * them from the slave side.
 */
#include "host/win/message_box.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace host {
namespace {

// The loop checks that the seven result IDs, from IDOK to IDNO, are 1 to 7 in that order.
TEST(MessageBoxValues, AreThoseOfWindows) {
    EXPECT_EQ(MB_OK, 0u);
    EXPECT_EQ(MB_OKCANCEL, 1u);
    EXPECT_EQ(MB_ABORTRETRYIGNORE, 2u);
    EXPECT_EQ(MB_YESNOCANCEL, 3u);
    EXPECT_EQ(MB_YESNO, 4u);
    EXPECT_EQ(MB_RETRYCANCEL, 5u);
    EXPECT_EQ(MB_ICONSTOP, 0x10u);
    EXPECT_EQ(MB_ICONQUESTION, 0x20u);
    EXPECT_EQ(MB_ICONEXCLAMATION, 0x30u);
    EXPECT_EQ(MB_ICONINFORMATION, 0x40u);
    EXPECT_EQ(MB_DEFBUTTON2, 0x100u);
    EXPECT_EQ(MB_DEFBUTTON3, 0x200u);
    const int ids[] = {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ids[i], i + 1);
}

struct SetCase {
    UINT type;
    std::vector<int> buttons;
    int defaultId;
    int safeId;
};

// In the MB_YESNO | MB_DEFBUTTON3 row, index 2 is past the two buttons, so the default falls back
// to IDYES. 0x6 is a set the helpers do not know, so it gives an empty list and 0 for both
// answers.
TEST(MessageBoxSets, ButtonsDefaultAndSafeAnswer) {
    const SetCase cases[] = {
        {MB_OK, {IDOK}, IDOK, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_ICONSTOP, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, IDABORT},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {IDABORT, IDRETRY, IDIGNORE}, IDRETRY, IDABORT},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, IDNO},
        {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES, IDNO},  // past the end: first
        {MB_RETRYCANCEL | MB_ICONEXCLAMATION, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL},
        {0x6, {}, 0, 0},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(MessageBoxButtons(c.type), c.buttons);
        EXPECT_EQ(MessageBoxDefault(c.type), c.defaultId);
        EXPECT_EQ(MessageBoxSafeAnswer(c.type), c.safeId);
    }
}

// ---- scripted ---------------------------------------------------------------

class ScriptedBox : public testing::Test {
protected:
    std::vector<std::string> m_failures;
    // The handler collects messages instead of aborting, so a test can check what failed and go
    // on.
    ScriptedMessageBox m_box{[this](const std::string& m) { m_failures.push_back(m); }};
};

// Two single answers and a list go onto one queue and are taken one per show() call, in order. The
// third box's default is checked through defaultButton(), which derives it from the recorded
// style.
TEST_F(ScriptedBox, RecordsEveryBoxAndAnswersInOrder) {
    m_box.answer(IDRETRY);
    m_box.answer({IDCANCEL, IDNO});
    EXPECT_EQ(m_box.show("Error reading from drive E:.", "Solvane", MB_RETRYCANCEL | MB_ICONSTOP),
              IDRETRY);
    EXPECT_EQ(m_box.show("Error reading from drive E:.", "Solvane", MB_RETRYCANCEL | MB_ICONSTOP),
              IDCANCEL);
    EXPECT_EQ(
        m_box.show("Stop solplay now?", "solplay", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2),
        IDNO);
    EXPECT_TRUE(m_failures.empty());
    EXPECT_EQ(m_box.pendingAnswers(), 0u);

    const auto& shown = m_box.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Error reading from drive E:.");
    EXPECT_EQ(shown[0].caption, "Solvane");
    EXPECT_EQ(shown[0].buttons(), MB_RETRYCANCEL);
    EXPECT_EQ(shown[0].icon(), MB_ICONSTOP);
    EXPECT_EQ(shown[0].answer, IDRETRY);
    EXPECT_EQ(shown[2].buttons(), MB_YESNO);
    EXPECT_EQ(shown[2].icon(), MB_ICONQUESTION);
    EXPECT_EQ(shown[2].defaultButton(), IDNO);
}

// With nothing queued, the box is still recorded, the message quotes its text, and show() returns
// 0.
TEST_F(ScriptedBox, EmptyQueueFailsInsteadOfGuessing) {
    EXPECT_EQ(m_box.show("Unable to open file, X.TWK.", "Solvane", MB_OK), 0);
    ASSERT_EQ(m_failures.size(), 1u);
    EXPECT_NE(m_failures[0].find("no scripted answer"), std::string::npos);
    EXPECT_NE(m_failures[0].find("Unable to open file, X.TWK."), std::string::npos);
    ASSERT_EQ(m_box.shown().size(), 1u);  // still recorded
}

// IDYES is 6, and the message gives both the number and the name.
TEST_F(ScriptedBox, AnswerThatIsNotAButtonFails) {
    m_box.answer(IDYES);
    EXPECT_EQ(m_box.show("Retry?", "Solvane", MB_RETRYCANCEL), 0);
    ASSERT_EQ(m_failures.size(), 1u);
    EXPECT_NE(m_failures[0].find("6 (Yes) is not a button"), std::string::npos) << m_failures[0];
}

// 0x7 is not a known set, and the queued IDOK stays because the set is checked before an answer is
// taken.
TEST_F(ScriptedBox, UnknownButtonSetFails) {
    m_box.answer(IDOK);
    EXPECT_EQ(m_box.show("x", "y", 0x7), 0);
    ASSERT_EQ(m_failures.size(), 1u);
    EXPECT_EQ(m_box.pendingAnswers(), 1u);
}

// Without a handler the default one prints to stderr and aborts. EXPECT_DEATH runs the block in a
// child and matches the printed message, which uses the same caption-and-text format that show()
// builds.
TEST(ScriptedBoxDeathTest, DefaultHandlerEndsTheTestLoudly) {
    EXPECT_DEATH(
        {
            ScriptedMessageBox box;
            box.show("Please insert the original audio CD", "Solvane", MB_OKCANCEL);
        },
        "no scripted answer left for box \"Solvane\": \"Please insert the original audio CD\"");
}

// ---- console ----------------------------------------------------------------

// Everything written to a pipe's write end so far.
std::string drain(int fd) {
    // Reads until read returns 0 or -1. On the non-blocking pipe, -1 with EAGAIN means everything
    // written so far has been read, so the call never waits.
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// A console box whose output goes to a non-blocking pipe the test reads.
class ConsoleBox : public testing::Test {
protected:
    // Only the read end is made non-blocking, so drain() returns once the pipe is empty while the
    // box's writes still block as usual.
    void SetUp() override {
        ASSERT_EQ(::pipe(m_out), 0);
        ::fcntl(m_out[0], F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        ::close(m_out[0]);
        ::close(m_out[1]);
    }
    std::string output() { return drain(m_out[0]); }
    int m_out[2] = {-1, -1};
};

// isatty fails on the pipe, so the waiting "y" is never read and each question takes its safe
// answer. The same box is then reused to check Abort and Cancel, that an OK box prints no notice,
// and that an unknown set gives 0.
TEST_F(ConsoleBox, WithoutATerminalAQuestionTakesItsSafeAnswerAndSaysSo) {
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::write(in[1], "y\n", 2), 2);  // ignored: a pipe is not a person
    ConsoleMessageBox box(in[0], m_out[1]);
    EXPECT_EQ(box.show("Stop solplay now?", "solplay", MB_YESNO | MB_ICONQUESTION), IDNO);
    std::string out = output();
    EXPECT_NE(out.find("solplay [Question]\nStop solplay now?\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(no terminal to answer: No)"), std::string::npos) << out;

    EXPECT_EQ(box.show("Error reading from drive E:.", "Solvane", MB_ABORTRETRYIGNORE), IDABORT);
    EXPECT_NE(output().find("(no terminal to answer: Abort)"), std::string::npos);
    EXPECT_EQ(box.show("Retry?", "Solvane", MB_YESNOCANCEL), IDCANCEL);
    // Drained only so that the next checks see nothing but the OK box's output.
    output();

    EXPECT_EQ(box.show("Done.", "Solvane", MB_OK | MB_ICONINFORMATION), IDOK);
    out = output();
    EXPECT_NE(out.find("Solvane [Information]\nDone.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("no terminal"), std::string::npos) << out;
    EXPECT_EQ(box.show("x", "y", 0x6), 0);
    ::close(in[0]);
    ::close(in[1]);
}

// A real pseudo-terminal as the box's input: what the test writes to the
// master side is what a person types.
class TerminalBox : public ConsoleBox {
protected:
    // grantpt and unlockpt must succeed before the slave name from ptsname can be opened. O_NOCTTY
    // stops either side from becoming the test's controlling terminal.
    void SetUp() override {
        ConsoleBox::SetUp();
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(::grantpt(m_master), 0);
        ASSERT_EQ(::unlockpt(m_master), 0);
        m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        ASSERT_GE(m_slave, 0);
    }
    void TearDown() override {
        if (m_slave >= 0) ::close(m_slave);
        if (m_master >= 0) ::close(m_master);
        ConsoleBox::TearDown();
    }
    // Each typed answer ends with a newline because readLine returns at '\n'.
    void type(const std::string& keys) {
        ASSERT_EQ(::write(m_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    int m_master = -1;
    int m_slave = -1;
};

// "r" matches Retry's first letter, "IGNORE" matches regardless of case, and "  1 " is trimmed to
// Abort's position. Each answer is typed before show(), so the box finds it waiting.
TEST_F(TerminalBox, ReadsTheAnswerByLetterNameOrNumber) {
    ConsoleMessageBox box(m_slave, m_out[1]);
    const UINT style = MB_ABORTRETRYIGNORE | MB_ICONSTOP;
    type("r\n");
    EXPECT_EQ(box.show("Error reading from drive E:.", "Solvane", style), IDRETRY);
    const std::string out = output();
    EXPECT_NE(out.find("Solvane [Error]\nError reading from drive E:.\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("[A]bort  [R]etry  [I]gnore  (Enter: Abort) > "), std::string::npos) << out;
    type("IGNORE\n");
    EXPECT_EQ(box.show("x", "Solvane", style), IDIGNORE);
    type("  1 \n");
    EXPECT_EQ(box.show("x", "Solvane", style), IDABORT);
}

// Enter picks No under MB_DEFBUTTON2 and Yes, the first button, with no default bits; the OK-only
// box uses the shorter prompt.
TEST_F(TerminalBox, EnterTakesTheDefaultButton) {
    ConsoleMessageBox box(m_slave, m_out[1]);
    type("\n");
    EXPECT_EQ(box.show("Stop?", "solplay", MB_YESNO | MB_DEFBUTTON2), IDNO);
    type("\n");
    EXPECT_EQ(box.show("Stop?", "solplay", MB_YESNO), IDYES);
    type("\n");
    EXPECT_EQ(box.show("Done.", "Solvane", MB_OK), IDOK);
    EXPECT_NE(output().find("Press Enter to continue."), std::string::npos);
}

// "maybe" and "x" name no button, so the hint is printed twice before "yes" matches; the loop
// counts its occurrences in the output.
TEST_F(TerminalBox, AsksAgainUntilTheAnswerNamesAButton) {
    ConsoleMessageBox box(m_slave, m_out[1]);
    type("maybe\nx\nyes\n");
    EXPECT_EQ(box.show("Delete the files?", "Solvane", MB_YESNOCANCEL), IDYES);
    const std::string out = output();
    size_t count = 0;
    for (size_t at = out.find("Please answer"); at != std::string::npos;
         at = out.find("Please answer", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << out;
}

// Ctrl-D on an empty line makes read return 0, so readLine gives nothing and the box takes Cancel,
// although MB_DEFBUTTON1 would pick Retry.
TEST_F(TerminalBox, EndOfInputTakesTheSafeAnswer) {
    ConsoleMessageBox box(m_slave, m_out[1]);
    type("\x04");  // Ctrl-D at the start of a line: end of input
    EXPECT_EQ(box.show("Retry?", "Solvane", MB_RETRYCANCEL | MB_DEFBUTTON1), IDCANCEL);
    EXPECT_NE(output().find("(end of input: Cancel)"), std::string::npos);
}

}  // namespace
}  // namespace host
