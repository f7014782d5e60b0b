/*
 * Tests the builder launch and help lookup on scratch folders with a scripted message box. A
 * builder file counts as present only when it is executable, and a failed start shows one
 * stop-icon message naming the path. Help locations take the first folder that holds the page and
 * add the section anchor.
 */
#include "mount/builder_launch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/test_support.h"

using namespace mount;

namespace {

TEST(BuilderLaunch, TheBuilderStartsFromTheProgramsFolderAndAFailureSaysWhatWithTheStopIcon) {
    const auto folder = testsupport::scratch() / "bin";
    std::filesystem::create_directories(folder);
    host::ScriptedMessageBox box;
    EXPECT_FALSE(BuilderPresent(folder));
    testsupport::writeFile(folder / "solbuild", "not a program");
    EXPECT_FALSE(BuilderPresent(folder));  // not executable
    // The single answer covers the one message the failed start is expected to show.
    box.answer(host::IDOK);
    EXPECT_FALSE(StartBuilder(folder, box));
    ASSERT_EQ(box.shown().size(), 1u);
    EXPECT_NE(box.shown()[0].text.find((folder / "solbuild").string()), std::string::npos) << box.shown()[0].text;
    EXPECT_EQ(box.shown()[0].icon(), host::MB_ICONSTOP);
    EXPECT_EQ(box.shown()[0].caption, "Solvane");

    testsupport::writeFile(folder / "solbuild", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(folder / "solbuild", std::filesystem::perms::owner_all);
    EXPECT_TRUE(BuilderPresent(folder));
    EXPECT_TRUE(StartBuilder(folder, box));
    // The count stays at one because a successful start shows no message.
    EXPECT_EQ(box.shown().size(), 1u);
}

TEST(BuilderLaunch, HelpGoesToTheProgramsOwnPageAndItsSections) {
    // No candidate folder exists here, so each request falls back to the page beside the program.
    const std::filesystem::path folder = "/opt/solvane/bin";
    // RouteHelp turns context 42 into a request without an anchor, while 509 keeps its section.
    EXPECT_EQ(HelpLocation(folder, RouteHelp(HELP_CONTEXT, 42)), "/opt/solvane/bin/solmount_help.html");
    EXPECT_EQ(HelpLocation(folder, RouteHelp(HELP_CONTEXT, 509)), "/opt/solvane/bin/solmount_help.html#context-509");
    EXPECT_EQ(HelpLocation(folder, RouteHelp(HELP_FINDER, 0)), "/opt/solvane/bin/solmount_help.html");
}

TEST(BuilderLaunch, TheInstalledHelpPageIsFoundInTheDataFolderBesideTheProgramsFolder) {
    const std::filesystem::path prefix = testsupport::scratch() / "usr";
    std::filesystem::create_directories(prefix / "bin");
    const auto page = prefix / "share" / "solvane" / kHelpPage;
    // Nothing installed: the page beside the program, as the build tree has it.
    EXPECT_EQ(HelpLocation(prefix / "bin", RouteHelp(HELP_FINDER, 0)), (prefix / "bin" / kHelpPage).string());
    // With only the documentation folder holding the page, that copy replaces the default.
    testsupport::writeFile(prefix / "share" / "doc" / "solvane" / kHelpPage, "<html></html>");
    EXPECT_EQ(HelpLocation(prefix / "bin", RouteHelp(HELP_FINDER, 0)),
              (prefix / "share" / "doc" / "solvane" / kHelpPage).string());
    // The data folder comes before the documentation folder in HelpFolders, so its copy wins once
    // both exist.
    testsupport::writeFile(page, "<html></html>");
    EXPECT_EQ(HelpLocation(prefix / "bin", RouteHelp(HELP_CONTEXT, 508)), page.string() + "#context-508");
}

}  // namespace
