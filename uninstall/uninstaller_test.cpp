/*
 * Tests the command line split, the BINARY conversion and the script runner directly. It then runs
 * runUninstaller with a ScriptedMessageBox that returns queued answers and records each box it
 * shows, and with a launcher that only records the argv it receives. The Uninstaller tests build
 * an Installation, then check the files, the slot string, the drive entry key and the launch.
 */
#include "uninstall/uninstaller.h"

#include <gtest/gtest.h>

#include "common/drive_entries.h"
#include "common/product_key.h"
#include "host/registry/registry.h"
#include "host/registry/system.h"
#include "tests/test_support.h"
#include "uninstall/command_line.h"
#include "uninstall/installation_fixture.h"
#include "uninstall/reg_script.h"
#include "uninstall/strings.h"

using namespace uninstall;
using host::RegKey;
using uninstall::testing::Installation;

namespace {

TEST(UninstallCommandLine, ExactlyThreeWordsAfterTheProgramName) {
    struct Case {
        const char* line;
        bool ok;
    } cases[] = {
        {"solremove a b c", true},
        {"solremove a b c d", false},
        {"solremove a b", false},
        {"\"C:\\Program Files\\solremove.exe\" a b c", true},
        {"\"C:\\Program Files\\solremove.exe\" a b", false},
        {"\"unterminated quote a b c", false},
        {"solremove   a\tb   c  ", true},
    };
    // Exactly three words must follow the program name. A quoted program path holding a blank is
    // one word, an unterminated quote fails, and runs of blanks and tabs separate words like a
    // single blank.
    for (auto c : cases) EXPECT_EQ(splitCommandLine(c.line).has_value(), c.ok) << c.line;
    auto words = splitCommandLine("\"C:\\Program Files\\solremove.exe\" S.TXT C:\\UNINST.EXE ARG");
    ASSERT_TRUE(words);
    EXPECT_EQ(words->script, "S.TXT");
    EXPECT_EQ(words->program, "C:\\UNINST.EXE");
    EXPECT_EQ(words->argument, "ARG");
    // A word of 256 characters rejects the whole line.
    EXPECT_FALSE(splitCommandLine("p " + std::string(256, 'x') + " b c"));
    // When argv is joined, only the program path, which holds a blank, is quoted.
    EXPECT_EQ(commandLineFromArgv({"/opt/my tools/solremove", "a", "b"}), "\"/opt/my tools/solremove\" a b");
}

TEST(UninstallScript, BinaryWordConversion) {
    struct Case {
        const char* word;
        std::string bytes;
    } cases[] = {{"x0102x", std::string("\x01\x02", 2)},
                 {"x0G", ""},
                 {"xZZ99x", std::string("\x00\x99", 2)},
                 {"xab", ""},
                 {"xabcd", std::string("\xab", 1)},  // the last complete pair is not read
                 {"-fFeE0", std::string("\xff\xee", 2)}};
    // "x0G" and "xab" have 3 characters and give nothing. In "xZZ99x" each Z becomes nibble 0,
    // giving 0x00 and then 0x99.
    for (const auto& c : cases) EXPECT_EQ(binaryFromWord(c.word), c.bytes) << c.word;
}

TEST(UninstallScript, OnlyExactSetRegValueLinesOnExistingKeysWrite) {
    RegKey::create(host::HKEY_LOCAL_MACHINE, "Software\\Test\\Deep");
    auto script = testsupport::scratch() / "uninst.txt";
    testsupport::writeFile(script,
                           "SetRegValue HKEY_LOCAL_MACHINE\\Software\\Test\\Deep\\A BINARY x0102x ignored\n"
                           "setregvalue HKEY_LOCAL_MACHINE\\Software\\Test\\B BINARY x0102x\n"
                           "SetRegValue HKLM\\Software\\Test\\C BINARY x0102x\n"
                           "SetRegValue HKEY_LOCAL_MACHINE\\Software\\Missing\\D BINARY x0102x\n"
                           "SetRegValue HKEY_LOCAL_MACHINE\\E BINARY x0102x\n"
                           "SetRegValue HKEY_LOCAL_MACHINE\\Software\\Test\\F STRING hello\n"
                           "DeleteFile C:\\X\n"
                           "SetRegValue HKEY_LOCAL_MACHINE\\Software\\Test\\G BINARY xZZ99x\n");
    // Two values are written, A and G. B has a lower-case command, C a short root name, D a
    // missing key and E only one backslash. F has type STRING, and DeleteFile is another command.
    EXPECT_EQ(runUninstallScript(script.string()), 2);
    RegKey test = RegKey::open(host::HKEY_LOCAL_MACHINE, "Software\\Test");
    EXPECT_EQ(RegKey::open(test.handle(), "Deep").binary("A"), std::string("\x01\x02", 2));
    EXPECT_EQ(test.binary("G"), std::string("\x00\x99", 2));
    for (const char* name : {"B", "C", "F"}) EXPECT_FALSE(test.value(name)) << name;
    EXPECT_FALSE(RegKey::open(host::HKEY_LOCAL_MACHINE, "Software\\Missing"));
    // A missing script file writes nothing.
    EXPECT_EQ(runUninstallScript((testsupport::scratch() / "absent.txt").string()), 0);
}

// Calling the object with a full command line runs one uninstallation and stores its exit code.
struct UninstallRun {
    host::ScriptedMessageBox box;
    std::vector<std::vector<std::string>> launched;
    int exitCode = -1;

    void operator()(const std::string& line) {
        exitCode = runUninstaller(line, box, [this](const std::vector<std::string>& argv) { launched.push_back(argv); });
    }
};

TEST(Uninstaller, WrongWordCountShowsTheCommandLineErrorAndChangesNothing) {
    Installation install;
    // Four words and two words after the program name both fail; the single box is answered OK.
    for (const char* line : {"solremove a b c d", "solremove a b"}) {
        UninstallRun run;
        run.box.answer(host::IDOK);
        run(line);
        ASSERT_EQ(run.box.shown().size(), 1u);
        EXPECT_EQ(run.box.shown()[0].text, "Ungültige Wertanzahl angegeben.");
        EXPECT_EQ(run.box.shown()[0].caption, "Fehler in der Kommandozeile");
        EXPECT_EQ(run.box.shown()[0].type, host::MB_OK | host::MB_ICONSTOP);
        EXPECT_TRUE(run.launched.empty());
    }
    for (const auto& f : install.removed) EXPECT_TRUE(std::filesystem::exists(f)) << f;
}

TEST(Uninstaller, YesYesRemovesContainersCompanionsEntriesAndStartsTheProgram) {
    // The Windows 95 kind, so the drive entries are removed too.
    host::System::setKind(host::VER_PLATFORM_WIN32_WINDOWS);
    Installation install;
    UninstallRun run;
    run.box.answer({host::IDYES, host::IDYES});
    // none.txt does not exist, so the script step writes nothing.
    run("solremove " + (testsupport::scratch() / "none.txt").string() + " /bin/true ARG");
    ASSERT_EQ(run.box.shown().size(), 2u);
    EXPECT_EQ(run.box.shown()[0].text, "Sind Sie sicher, daß Sie die ausgewählte Anwendung komplett löschen möchten?");
    EXPECT_EQ(run.box.shown()[0].caption, "Bitte Löschen bestätigen");
    EXPECT_EQ(run.box.shown()[0].type, host::MB_YESNO | host::MB_ICONQUESTION);
    EXPECT_EQ(run.box.shown()[1].text, "Möchten Sie die Containerdatei löschen?");
    EXPECT_EQ(run.box.shown()[1].caption, "Bitte bestätigen Sie den Löschvorgang der Containerdatei");
    for (const auto& f : install.removed) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    for (const auto& f : install.kept) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(common::readProductString(common::kContainerFiles), ";;");
    EXPECT_FALSE(RegKey::open(host::HKEY_LOCAL_MACHINE, common::kDriveEntriesKey));
    ASSERT_EQ(run.launched.size(), 1u);
    // The launcher gets the program, -y and ARG as three separate words.
    EXPECT_EQ(run.launched[0], (std::vector<std::string>{"/bin/true", "-y", "ARG"}));
}

TEST(Uninstaller, NoToTheContainerQuestionKeepsContainersAndSlotsButRunsTheRest) {
    host::System::setKind(host::VER_PLATFORM_WIN32_WINDOWS);
    Installation install;
    RegKey::create(host::HKEY_LOCAL_MACHINE, "Software\\Vendor");
    auto script = testsupport::scratch() / "uninst.txt";
    testsupport::writeFile(script, "SetRegValue HKEY_LOCAL_MACHINE\\Software\\Vendor\\Flag BINARY x01x\n");
    UninstallRun run;
    // Yes to uninstalling, no to the containers.
    run.box.answer({host::IDYES, host::IDNO});
    run("solremove " + script.string() + " /bin/true ARG");
    for (const auto& f : install.removed) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    // The slots keep their values, because removeContainers never ran.
    EXPECT_NE(common::readProductString(common::kContainerFiles), ";;");
    // Drive entries and the script still run. x01x has 4 characters and gives one byte, 0x01.
    EXPECT_FALSE(RegKey::open(host::HKEY_LOCAL_MACHINE, common::kDriveEntriesKey));
    EXPECT_EQ(RegKey::open(host::HKEY_LOCAL_MACHINE, "Software\\Vendor").binary("Flag"), "\x01");
    EXPECT_EQ(run.launched.size(), 1u);
}

TEST(Uninstaller, NoToTheFirstQuestionOrNoProductKeyStopsEarly) {
    {
        Installation install;
        UninstallRun run;
        run.box.answer(host::IDNO);
        run("solremove s p a");
        EXPECT_EQ(run.box.shown().size(), 1u);
        EXPECT_TRUE(run.launched.empty());
        for (const auto& f : install.removed) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    }
    // The first block's Installation left the product key in place, so it is deleted here to test
    // a run without it.
    host::RegDeleteTree(host::HKEY_LOCAL_MACHINE, common::kProductKey);
    UninstallRun run;
    run.box.answer(host::IDYES);
    run("solremove s p a");
    // Only the first question appears and nothing is launched, because the run ends when the
    // product key does not open.
    EXPECT_EQ(run.box.shown().size(), 1u);
    EXPECT_TRUE(run.launched.empty());
}

TEST(Uninstaller, EmptyCatalogueAsksNothingAboutContainers) {
    // ContainerIndex holds an empty string.
    RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey).setString(common::kContainerIndex, "");
    UninstallRun run;
    run.box.answer(host::IDYES);
    run("solremove s /bin/true a");
    // Only the uninstall question is asked, yet the program still starts.
    EXPECT_EQ(run.box.shown().size(), 1u);
    EXPECT_EQ(run.launched.size(), 1u);
}

}  // namespace
