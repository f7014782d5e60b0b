// The window beside other processes: a second solmount start, a
// command-line insert by another solmount, and a real build by solbuild that
// announces its container with message 0x663.

#include <QMenuBar>

#include "host/win/windows.h"
#include "mount/commands.h"
#include "mount/gui/container_model.h"
#include "mount/gui/gui_fixture.h"
#include "mount/gui/image_view.h"
#include "mount/gui/mount_view.h"

using namespace mount;
using namespace mount::gui;
using namespace mount::gui::testing;

namespace {

using CrossProcessTest = WindowTest;

QString driveLabel(CMainFrame& frame, int unit) { return frame.DriveView()->model()->index(unit, 1).data().toString(); }

TEST_F(CrossProcessTest, ASecondStartBringsTheRunningWindowBackOutOfTheTrayAndEnds) {
    CMainFrame& frame = open();
    frame.RunCommand(ID_TRAY_MODE);
    frame.showMinimized();
    QCoreApplication::processEvents();
    ASSERT_FALSE(frame.isVisible());
    host::Process second = startProgram("solmount", {});
    EXPECT_EQ(finish(second), 0);
    EXPECT_TRUE(pumpUntil([&] { return frame.isVisible(); }));
    EXPECT_FALSE(frame.isMinimized());
    EXPECT_NE(host::FindWindow(nullptr, "Solvane"), nullptr);
}

TEST_F(CrossProcessTest, AnotherProcessInsertingFromTheCommandLineShowsInTheDriveList) {
    catalogue();
    CMainFrame& frame = open();
    ASSERT_EQ(driveLabel(frame, 1), "No Disc In Drive");
    host::Process insert = startProgram("solmount", {kDemo, "/D:E", "/V"});
    ASSERT_EQ(finish(insert), 0);
    // The watcher's notification re-reads ContainerFiles into the catalogue.
    EXPECT_TRUE(pumpUntil([&] { return driveLabel(frame, 1) == "Demo disc"; }));
    EXPECT_EQ(m_doc->Entry(m_doc->FindEntry(kDemo))->m_unit, 1);
    EXPECT_EQ(frame.DriveView()->model()->index(1, 0).data(Qt::DecorationRole).isNull(), false);

    // An eject from the command line empties the row again.
    host::Process eject = startProgram("solmount", {"/E", "/D:E"});
    ASSERT_EQ(finish(eject), 0);
    EXPECT_TRUE(pumpUntil([&] { return driveLabel(frame, 1) == "No Disc In Drive"; }));
    EXPECT_TRUE(m_box.shown().empty());
}

TEST_F(CrossProcessTest, ARealBuildAnnouncesItsContainerAndTheWindowAddsItOnce) {
    catalogue();
    const auto cue = testsupport::scratch() / "source.cue";
    auto made = testsupport::runProgram("mkdisc", {"-k", "data", "--label", "BUILT", "-o", cue.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The source drive is there when the service starts, as after a restart.
    m_service.stop();
    auto added = testsupport::runProgram("solhost", {"drive", "add", "G:", "--cdrom", cue.string()});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    ASSERT_TRUE(m_service.start()) << m_service.log();
    CMainFrame& frame = open();

    host::Process build = startProgram("solbuild", {"--batch", "--no-summary", "--job", "G:", "C:\\IMAGES\\BUILT",
                                                    "--no-make-folder", "--description", "Built disc"},
                                       {}, testsupport::root());
    ASSERT_EQ(finish(build), 0);
    const std::string built = "C:\\IMAGES\\BUILT.TWK";
    // solbuild waited for the window's answer to 0x663, so the entry is there now.
    ASSERT_GE(m_doc->FindEntry(built), 0) << common::readProductString(common::kContainerIndex);
    EXPECT_EQ(m_doc->EntryCount(), 4);
    EXPECT_EQ(frame.ImageView()->Model()->rowCount(), 4);
    EXPECT_EQ(m_doc->Entry(3)->m_description, "Built disc");

    // The same announcement again adds nothing.
    bool handled = false;
    HandleDocumentMessage(*m_doc, common::WM_MOUNT_RELOAD, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(m_doc->EntryCount(), 4);
    EXPECT_EQ(frame.ImageView()->Model()->rowCount(), 4);
}

}  // namespace
