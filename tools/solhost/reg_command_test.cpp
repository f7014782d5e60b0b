/*
 * These tests run the solhost program as a child process for each step and check its exit code,
 * stdout and stderr. Within a test, later runs see the registry changes made by earlier ones. They
 * cover add and query output, overwrite refusal, an export and import round trip into an empty
 * root, rejected input and deletion. The overwrite and delete cases expect prompts to be answered
 * No, as confirm does when there is no terminal.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/test_support.h"

namespace {

using testsupport::runProgram;

// Every test writes under this key; output shows it with the long root name.
const std::string kKey = "HKLM\\Software\\Brannock\\Solvane";

TEST(SolhostReg, AddThenQueryPrintsTheValue) {
    auto add = runProgram("solhost", {"reg", "add", kKey, "/v", "ContainerFiles", "/t", "REG_SZ", "/d", "a;b;"});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    auto query = runProgram("solhost", {"reg", "query", kKey, "/v", "ContainerFiles"});
    ASSERT_EQ(query.exitCode, 0) << query.err;
    // The exact layout: a blank line, the full key, then name, type and data indented and
    // separated by four spaces, and the closing blank line from query.
    EXPECT_EQ(query.out, "\nHKEY_LOCAL_MACHINE\\Software\\Brannock\\Solvane\n    ContainerFiles    REG_SZ    a;b;\n\n");

    // Without /f and without a terminal an existing value is left alone.
    auto again = runProgram("solhost", {"reg", "add", kKey, "/v", "ContainerFiles", "/d", "x"});
    // Exit 1 comes from fail after confirm answered No.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(runProgram("solhost", {"reg", "query", kKey}).out.find("a;b;"), std::string::npos);
    ASSERT_EQ(runProgram("solhost", {"reg", "add", kKey, "/v", "ContainerFiles", "/d", "x", "/f"}).exitCode, 0);
    EXPECT_NE(runProgram("solhost", {"reg", "query", kKey}).out.find("REG_SZ    x\n"), std::string::npos);
}

TEST(SolhostReg, ExportImportIntoAFreshRootReproducesEverything) {
    // One value of each type plus the default value via /ve. The DWORD, binary and multi-string
    // data are checked again after the round trip.
    for (auto args : std::vector<std::vector<std::string>>{
             {"/v", "ContainerFiles", "/d", "C:\\A.TWK;;"},
             {"/v", "NumberofCDROMs", "/t", "REG_DWORD", "/d", "0x2"},
             {"/v", "WaveCBData", "/t", "REG_BINARY", "/d", "f40701000000"},
             {"/v", "Multi", "/t", "REG_MULTI_SZ", "/d", "a\\0b"},
             {"/ve", "/d", "default"}}) {
        args.insert(args.begin(), {"reg", "add", kKey});
        ASSERT_EQ(runProgram("solhost", args).exitCode, 0);
    }
    auto file = (testsupport::scratch() / "saved.reg").string();
    // Exporting the parent key covers kKey and everything else under Software.
    ASSERT_EQ(runProgram("solhost", {"reg", "export", "HKLM\\Software", file}).exitCode, 0);

    auto fresh = (testsupport::scratch() / "fresh").string();
    // Later runs are expected to use this empty root, so the import starts from nothing.
    setenv("SOLVANE_ROOT", fresh.c_str(), 1);
    auto import = runProgram("solhost", {"reg", "import", file});
    ASSERT_EQ(import.exitCode, 0) << import.err;
    auto file2 = (testsupport::scratch() / "again.reg").string();
    ASSERT_EQ(runProgram("solhost", {"reg", "export", "HKLM\\Software", file2}).exitCode, 0);
    // Byte-equal exports show the import rebuilt everything the first export held.
    EXPECT_EQ(testsupport::readFile(file2), testsupport::readFile(file));
    auto query = runProgram("solhost", {"reg", "query", kKey, "/s"});
    EXPECT_NE(query.out.find("    NumberofCDROMs    REG_DWORD    0x2\n"), std::string::npos) << query.out;
    // The lower-case binary input comes back in upper case, as hexText prints it.
    EXPECT_NE(query.out.find("    WaveCBData    REG_BINARY    F40701000000\n"), std::string::npos);
    EXPECT_NE(query.out.find("    Multi    REG_MULTI_SZ    a\\0b\n"), std::string::npos);
}

TEST(SolhostReg, BadInputIsRefusedAndChangesNothing) {
    // args is the full command line, and error is a piece of text that stderr must contain.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"reg", "add", "HKXX\\A", "/v", "x", "/d", "1"}, "unknown root 'HKXX'"},
        {{"reg", "add", "HKLM\\A", "/v", "x", "/t", "REG_FOO", "/d", "1"}, "unknown type 'REG_FOO'"},
        {{"reg", "add", "HKLM\\A", "/v", "x", "/t", "REG_DWORD", "/d", "12x"}, "REG_DWORD data '12x'"},
        {{"reg", "add", "HKLM\\A", "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"}, "REG_DWORD data"},
        {{"reg", "add", "HKLM\\A", "/v", "x", "/t", "REG_BINARY", "/d", "abc"}, "REG_BINARY data 'abc'"},
        {{"reg", "add", "HKLM\\A", "/v"}, "switch /v needs a value"},
        {{"reg", "add", "HKLM\\A", "/q"}, "unknown switch /q"},
        {{"reg", "frobnicate", "HKLM\\A"}, "unknown operation 'frobnicate'"},
        {{"reg", "query", "HKLM\\A"}, "key HKEY_LOCAL_MACHINE\\A was not found"},
    };
    for (const auto& c : cases) {
        auto r = runProgram("solhost", c.args);
        // Any non-zero code passes; unknown switches, types and roots exit 2 and failed operations
        // exit 1.
        EXPECT_NE(r.exitCode, 0) << c.args[1];
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    auto bad = testsupport::scratch() / "bad.reg";
    testsupport::writeFile(bad, "REGEDIT4\n[HKLM\\A]\n\"ok\"=\"1\"\n\"broken\"=dword:zz\n");
    auto r = runProgram("solhost", {"reg", "import", bad.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("bad.reg: line 4: dword:"), std::string::npos) << r.err;
    EXPECT_NE(runProgram("solhost", {"reg", "query", "HKLM\\A"}).exitCode, 0);
}

TEST(SolhostReg, DeleteValueAndKey) {
    ASSERT_EQ(runProgram("solhost", {"reg", "add", kKey + "\\Sub", "/v", "v", "/d", "1"}).exitCode, 0);
    ASSERT_EQ(runProgram("solhost", {"reg", "delete", kKey + "\\Sub", "/v", "v", "/f"}).exitCode, 0);
    // Exit 1 is query's "value was not found".
    EXPECT_EQ(runProgram("solhost", {"reg", "query", kKey + "\\Sub", "/v", "v"}).exitCode, 1);
    // Without /f there is no terminal to confirm on, so nothing is deleted.
    EXPECT_EQ(runProgram("solhost", {"reg", "delete", kKey, "/f"}).exitCode, 0);
    EXPECT_EQ(runProgram("solhost", {"reg", "query", kKey}).exitCode, 1);
}

TEST(SolhostReg, DeleteWithoutForceAndWithoutATerminalKeepsTheKey) {
    ASSERT_EQ(runProgram("solhost", {"reg", "add", kKey}).exitCode, 0);
    // No /f and no terminal means confirm answers No, so delete exits 1 and the key survives.
    EXPECT_EQ(runProgram("solhost", {"reg", "delete", kKey}).exitCode, 1);
    EXPECT_EQ(runProgram("solhost", {"reg", "query", kKey}).exitCode, 0);
}

}  // namespace
