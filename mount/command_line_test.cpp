/*
 * Tests the command-line chain. SplitCommandLine turns a line into upper-cased tokens, ParseTokens
 * turns the tokens into a CommandLine, and ProcessCommandLine carries it out on a CMountDoc;
 * TokensFromArguments makes tokens from host arguments instead. The run tests use the Started
 * fixture, whose virtual drives D and E are units 0 and 1. They check the entries' units, the
 * rescans recorded as {unit, inserted} pairs, and the texts the scripted message box showed.
 */
#include "mount/command_line.h"

#include <gtest/gtest.h>

#include "host/drives/dos_path.h"
#include "host/drives/drives.h"
#include "mount/mount_doc.h"
#include "mount/test_fixture.h"

using namespace mount;
using namespace mount::testing;

namespace {

// The upper-case DOS form of the test container; split tokens are upper-cased, so a line naming it
// in lower case still yields this text.
constexpr const char* kGame = "C:\\IMAGES\\GAME.TWK";

using Tokens = std::vector<std::string>;

// A blank or a slash ends a token and is dropped. Quotes are dropped but do not join words, so a
// quoted path with a blank still splits in two. An empty line gives no tokens.
TEST(CommandLineSplit, BlanksAndSlashesSeparateAndOneEnclosingQuoteGoes) {
    struct Case {
        const char* line;
        Tokens tokens;
    } cases[] = {
        {"c:\\images\\game.twk /d:e /v", {"C:\\IMAGES\\GAME.TWK", "D:E", "V"}},
        {"/E/V", {"E", "V"}},
        {"\"C:\\MY IMAGES\\A.TWK\"", {"C:\\MY", "IMAGES\\A.TWK"}},
        {"\"E", {"E"}},
        {"  u:3  ", {"U:3"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.tokens) << c.line;
}

TEST(CommandLineParse, EachTokenRule) {
    // Each recognized token sets one field: E eject, V verbose, D: the drive text, U: the unit
    // text, S: the start letter, A: the auto-insert number; X and Q:Z set none of the fields
    // checked here.
    CommandLine line = ParseTokens({"E", "V", "X", "D:F", "U:12", "S:G", "A:0", "Q:Z", "C:\\A.TWK", "\\\\SRV\\S\\B.TWK"});
    EXPECT_TRUE(line.eject);
    EXPECT_TRUE(line.verbose);
    EXPECT_EQ(line.drive, "F");
    EXPECT_EQ(line.unit, "12");
    EXPECT_EQ(line.startLetter, 'G');
    EXPECT_EQ(line.autoInsert, 0);
    EXPECT_EQ(line.fileName, "\\\\SRV\\S\\B.TWK");  // a later file name replaces an earlier one
    EXPECT_FALSE(line.usage);

    // Tokens before the question mark still count (V); those after it do not (E and the file
    // name). DriveText names the unit or the drive letter when one was given and falls back to
    // Default Drive otherwise.
    line = ParseTokens({"V", "?", "E", "C:\\A.TWK"});  // reading stops at "?"
    EXPECT_TRUE(line.usage);
    EXPECT_TRUE(line.verbose);
    EXPECT_FALSE(line.eject);
    EXPECT_EQ(line.fileName, "");
    EXPECT_EQ(DriveText(line), "Default Drive");
    EXPECT_EQ(DriveText(ParseTokens({"U:7"})), "drive 7");
    EXPECT_EQ(DriveText(ParseTokens({"D:E"})), "drive E");
}

TEST(CommandLineArguments, HostPathsBecomeDosPathsAndDosPathsStayWhole) {
    host::Drives::ensureDefaults();
    std::filesystem::path file = makeContainer(kGame);
    host::ScriptedMessageBox box;
    // The host path comes back as its DOS path, and the options lose their slash and are
    // upper-cased. An argument that already is a DOS path stays one token, even with a blank in
    // it.
    auto tokens = TokensFromArguments({file.string(), "/d:e", "/V", "C:\\MY IMAGES\\X.TWK", "E"}, box);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(*tokens, (Tokens{kGame, "D:E", "V", "C:\\MY IMAGES\\X.TWK", "E"}));
}

// A host path keeps its case, so of case/Images/game.twk and
// case/images/game.twk the one named is the one found again.
TEST(CommandLineArguments, AHostPathKeepsItsCase) {
    host::Drives::ensureDefaults();
    const auto base = testsupport::scratch() / "case";
    testsupport::writeFile(base / "Images" / "game.twk", "one");
    testsupport::writeFile(base / "images" / "game.twk", "other");
    host::ScriptedMessageBox box;
    for (const char* folder : {"Images", "images"}) {
        auto tokens = TokensFromArguments({(base / folder / "game.twk").string(), "/D:E"}, box);
        ASSERT_TRUE(tokens);
        auto back = host::DosPath::toHost(tokens->front());
        ASSERT_TRUE(back) << tokens->front();
        EXPECT_EQ(*back, base / folder / "game.twk") << tokens->front();
    }
}

// NT drives D and E, GAME catalogued, a document as start-up leaves it.
struct Started {
    // Members are built in declaration order, so drives and box exist before the body creates doc
    // with box, and doc, declared last, is destroyed first. setProduct catalogues GAME before the
    // document is made.
    Started() : drives(kNt, "DE") {
        makeContainer(kGame, "Game disc");
        setProduct(common::kContainerIndex, kGame);
        doc = std::make_unique<CMountDoc>(box, kNt);
        doc->CheckDriveCount(false);
        doc->OnNewDocument();
    }
    bool process(const std::string& line) { return ProcessCommandLine(*doc, ParseTokens(SplitCommandLine(line))); }
    VirtualDrives drives;
    host::ScriptedMessageBox box;
    std::unique_ptr<CMountDoc> doc;
};

TEST(CommandLineRun, InsertAndEjectByDriveUnitAndName) {
    Started r;
    EXPECT_TRUE(r.process("c:\\images\\game.twk /D:E"));
    EXPECT_EQ(r.doc->Entry(0)->m_unit, 1);
    EXPECT_TRUE(r.process("/E /U:1"));
    EXPECT_TRUE(r.process(std::string(kGame) + " /U:0"));
    EXPECT_TRUE(r.process(std::string(kGame) + " /E"));  // by file name
    EXPECT_EQ(r.doc->Entry(0)->m_unit, -1);
    // There is one rescan per insert or eject, in order. With both drives empty again, the
    // container-files string reads ";;", and no message is shown because V was never given.
    EXPECT_EQ(r.drives.rescans(),
              (std::vector<Rescan>{{1, true}, {1, false}, {0, true}, {0, false}}));
    EXPECT_EQ(common::readProductString(common::kContainerFiles), ";;");
    EXPECT_TRUE(r.box.shown().empty());
}

TEST(CommandLineRun, OnlyAQuestionMarkShowsOnlyTheUsage) {
    Started r;
    r.box.answer(host::IDOK);
    EXPECT_TRUE(r.process("?"));
    ASSERT_EQ(r.box.shown().size(), 1u);
    EXPECT_EQ(r.box.shown()[0].text,
              "Usage: <container file name> [/E] [/V] [/D:drive letter] or [/U:unit number]\nWhere /E = eject "
              "Solvane\n /V = verbose (display error messages)");
    EXPECT_TRUE(r.drives.rescans().empty());
}

TEST(CommandLineRun, VerboseEjectOfAnEmptyDriveReportsItAndStillRescans) {
    Started r;
    r.box.answer(host::IDOK);
    EXPECT_FALSE(r.process("/E /D:E /V"));
    ASSERT_EQ(r.box.shown().size(), 1u);
    EXPECT_EQ(r.box.shown()[0].text, "Unable to eject disc from drive E");
    EXPECT_EQ(r.drives.rescans(), (std::vector<Rescan>{{1, false}}));
    EXPECT_EQ(common::readProductString(common::kContainerFiles), ";;");
}

TEST(CommandLineRun, VerboseInsertIntoUnit7OfTwoDrivesFailsWithoutRescan) {
    Started r;
    r.box.answer(host::IDOK);
    EXPECT_FALSE(r.process("c:\\images\\game.twk /U:7 /V"));
    ASSERT_EQ(r.box.shown().size(), 1u);
    // Unit 7 lies past the two drives, so the insert fails before any rescan, and the message
    // names the target the way DriveText does.
    EXPECT_EQ(r.box.shown()[0].text, "Unable to insert C:\\IMAGES\\GAME.TWK in drive 7");
    EXPECT_TRUE(r.drives.rescans().empty());
    EXPECT_EQ(r.doc->Entry(0)->m_unit, -1);
}

TEST(CommandLineRun, VerboseInsertOfAFileThatIsNoContainerChangesNothing) {
    Started r;
    testsupport::writeFile(hostPathOf("C:\\IMAGES\\README.TXT"), std::string(500, 'r'));
    r.box.answer(host::IDOK);
    // The file fails the container test, so it is neither catalogued nor inserted, and the
    // container-files string stays empty.
    EXPECT_FALSE(r.process("C:\\IMAGES\\README.TXT /V"));
    ASSERT_EQ(r.box.shown().size(), 1u);
    EXPECT_EQ(r.box.shown()[0].text, "File is not a Solvane File");
    EXPECT_EQ(r.doc->EntryCount(), 1);
    EXPECT_TRUE(r.drives.rescans().empty());
    EXPECT_EQ(common::readProductString(common::kContainerFiles), "");
    EXPECT_FALSE(r.process("C:\\IMAGES\\README.TXT"));  // without verbose: silent
    EXPECT_EQ(r.box.shown().size(), 1u);
}

TEST(CommandLineRun, ADriveThatIsNotVirtualInsertsAsIfNoneWasNamed) {
    Started r;
    makeContainer("C:\\IMAGES\\NEW.TWK", "New");
    EXPECT_TRUE(r.process("C:\\IMAGES\\NEW.TWK /D:Q"));
    ASSERT_EQ(r.doc->EntryCount(), 2);  // added to the catalogue first
    EXPECT_EQ(r.doc->Entry(1)->m_unit, 0);
    EXPECT_EQ(r.drives.rescans(), (std::vector<Rescan>{{0, true}}));
}

TEST(CommandLineRun, StartLetterRenamesFromTheLastDriveDown) {
    Started r;
    EXPECT_TRUE(r.process("/S:C"));  // not after D: nothing changes
    EXPECT_EQ(r.doc->Drives().letters(), "DE");
    EXPECT_TRUE(r.process("/S:E"));  // E must move to F before D can take E
    EXPECT_EQ(r.doc->Drives().letters(), "EF");
    char target[128];
    // After the rename, E maps to the first virtual device and F to the second, and D has no
    // mapping left.
    ASSERT_GT(host::QueryDosDevice("E:", target, sizeof target), 0u);
    EXPECT_STREQ(target, "\\Device\\SolvaneCd0");
    ASSERT_GT(host::QueryDosDevice("F:", target, sizeof target), 0u);
    EXPECT_STREQ(target, "\\Device\\SolvaneCd1");
    EXPECT_EQ(host::QueryDosDevice("D:", target, sizeof target), 0u);
    EXPECT_TRUE(r.process("/S:Z"));  // Z and a letter past it: refused
    EXPECT_EQ(r.doc->Drives().letters(), "EF");
    EXPECT_TRUE(r.drives.rescans().empty());
}

TEST(CommandLineRun, StartLetterFWithDrivesDAndEOnWindows95) {
    VirtualDrives drives(k95, "DE");
    host::ScriptedMessageBox box;
    CMountDoc doc(box, k95);
    // Each drive's registry entry gets its letter written twice, F then G, and an
    // AutoInsertNotification of one zero byte; nothing is rescanned.
    ASSERT_TRUE(ProcessCommandLine(doc, ParseTokens({"S:F", "A:0"})));
    host::RegKey parent = host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kDriveEntriesKey);
    std::vector<std::string> letters, autoInsert;
    for (const std::string& sub : parent.subKeys()) {
        host::RegKey entry = host::RegKey::open(parent.handle(), sub);
        letters.push_back(entry.string("UserDriveLetterAssignment").value_or(""));
        autoInsert.push_back(entry.binary("AutoInsertNotification").value_or("?"));
    }
    EXPECT_EQ(letters, (std::vector<std::string>{"FF", "GG"}));
    EXPECT_EQ(autoInsert, (std::vector<std::string>{std::string(1, '\0'), std::string(1, '\0')}));
    EXPECT_TRUE(drives.rescans().empty());
}

}  // namespace
