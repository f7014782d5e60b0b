/*
 * Tests the layout encoding and the product-key reads and writes. It covers view-mode precedence,
 * round trips of MountViewSize and the pane widths, window placement against screen areas, and
 * stores through a message box port, including a store that refuses every write. The registry
 * tests create the product key first. The refusal test expects one message naming the first value
 * refused and no column widths stored.
 */
#include "mount/frame_layout.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/product_key.h"
#include "host/registry/registry.h"
#include "mount/commands.h"
#include "mount/test_fixture.h"

using namespace mount;

namespace {

// Each case pairs MountViewSize bits with the mode to choose. The 180 checks that pane-width bits
// leave the mode alone, and the tray and preserved flags alone fall back to large icons.
TEST(FrameLayout, ViewModeBitsLetTheLaterTestWin) {
    struct Case {
        host::DWORD bits;
        host::UINT mode;
    } cases[] = {
        {0, ID_LARGE_ICONS},
        {kViewLargeIcons | 180, ID_LARGE_ICONS},
        {kViewSmallIcons, ID_SMALL_ICONS},
        {kViewDetails, ID_DETAILS},
        {kViewLargeIcons | kViewSmallIcons, ID_SMALL_ICONS},
        {kViewSmallIcons | kViewDetails, ID_DETAILS},
        {kViewTrayMode | kViewPreserved, ID_LARGE_ICONS},
    };
    for (const Case& c : cases) EXPECT_EQ(ViewModeFromBits(c.bits), c.mode) << std::hex << c.bits;
}

TEST(FrameLayout, MountViewSizeCarriesEveryBitAndThePaneWidthsComeBack) {
    // Every flag is set and the mode is details, so the expected value is 230 plus four flag
    // constants; decoding it must recover the mode and the drive pane width.
    FrameState state{230, true, true, true, ID_DETAILS};
    const host::DWORD bits = EncodeMountViewSize(state);
    EXPECT_EQ(bits, 230u + kViewMinimised + kViewTrayMode + kViewPreserved + kViewDetails);
    EXPECT_EQ(ViewModeFromBits(bits), ID_DETAILS);
    EXPECT_EQ(PaneWidthsFromBits(bits).drives, 230);
    EXPECT_EQ(PaneWidthsFromBits(bits).containers, 0);
    EXPECT_EQ(EncodeMountViewSize({150, false, false, false, ID_SMALL_ICONS}), 150u + kViewSmallIcons);
    // Nothing stored: both panes start at 200.
    EXPECT_EQ(PaneWidthsFromBits(0).drives, 200);
    EXPECT_EQ(PaneWidthsFromBits(0).containers, 200);
}

TEST(FrameLayout, TheWindowFitsTheScreenAndMovesToTheOriginWhenItWouldCrossAnEdge) {
    const host::DWORD size = EncodeWindowSize(800, 600);
    EXPECT_EQ(size, 600u * 65536 + 800);
    const WindowRect screen{0, 0, 1024, 768};
    // The available area of a 1280x800 screen at 200 %, below a 24-pixel panel.
    const WindowRect scaled{0, 12, 640, 388};
    // Each case gives the stored size, the available area, the current position and the expected
    // rectangle. Example: x=300 plus width 800 is 1100, which is past 1024, so the window goes to
    // (0,0).
    struct Case {
        host::DWORD stored;
        WindowRect area;
        int x, y;
        WindowRect placed;
    } cases[] = {
        {size, screen, 100, 50, {100, 50, 800, 600}},
        {size, screen, 300, 50, {0, 0, 800, 600}},                                 // past the right edge
        {size, screen, 10, 200, {0, 0, 800, 600}},                                 // past the bottom edge
        {EncodeWindowSize(1280, 600), screen, 0, 0, {0, 0, 1024, 600}},            // wider than the screen
        {EncodeWindowSize(800, 800), screen, 0, 0, {0, 0, 800, 768}},              // taller than the screen
        {0, screen, 20, 30, {20, 30, 760, 480}},                                   // nothing stored: the default
        {0, scaled, 0, 0, {0, 12, 640, 388}},                                      // the default shrinks at 200 %
        {size, scaled, 0, 0, {0, 12, 640, 388}},                                   // so does a stored size
        {EncodeWindowSize(300, 200), scaled, 0, 0, {0, 12, 300, 200}},             // above the panel: moved below
    };
    // Default size is 760x480; on the 640x388 area it shrinks to the area. In the last case y=0
    // lies above the area's top of 12, so the window moves to (0,12).
    for (const Case& c : cases)
        EXPECT_EQ(PlaceWindow(c.stored, 760, 480, c.area, c.x, c.y), c.placed)
            << c.stored << " at " << c.x << "," << c.y << " on " << c.area.width << "x" << c.area.height;
}

TEST(FrameLayout, LayoutAndSixColumnWidthsGoToTheProductKey) {
    // The key must exist before reading; with no values every column reads as 0.
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey);
    EXPECT_EQ(ReadColumnWidths(), (std::array<int, 6>{}));
    host::ScriptedMessageBox box;
    EXPECT_TRUE(WriteColumnWidths(box, {120, 240, 60, 50, 90, 70}));
    EXPECT_EQ(ReadColumnWidths(), (std::array<int, 6>{120, 240, 60, 50, 90, 70}));
    EXPECT_EQ(common::readProductDword("ImageColumn1"), 240u);
    EXPECT_EQ(common::readProductDword("ImageColumn6"), 0u);  // the date column is never stored

    // 0x1400C8 is width 200 (0xC8) plus the details flag 0x100000 and the large-icons flag
    // 0x40000.
    EXPECT_TRUE(StoreFrameLayout(box, 0x1400C8, EncodeWindowSize(700, 500)));
    EXPECT_EQ(ReadMountViewSize(), 0x1400C8u);
    EXPECT_EQ(ReadWindowSize(), EncodeWindowSize(700, 500));
    // Passing no window size must leave the stored 700x500 untouched.
    EXPECT_TRUE(StoreFrameLayout(box, 0x1400D0, std::nullopt));  // minimised: the size stays as it was
    EXPECT_EQ(ReadMountViewSize(), 0x1400D0u);
    EXPECT_EQ(ReadWindowSize(), EncodeWindowSize(700, 500));
    EXPECT_TRUE(box.shown().empty());
}

// A store that refuses writes: the layout is not passed off as stored; one
// message names the first value refused.
TEST(FrameLayout, ARefusedWriteOfTheLayoutIsShownNamingTheValue) {
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey);
    // From here every product-key write fails, so each case must return false after exactly one
    // message.
    mount::testing::refuseRegistryWrites();
    struct Case {
        const char* what;
        std::function<bool(host::MessageBoxPort&)> write;
        const char* named;
    };
    const Case cases[] = {
        {"columns", [](host::MessageBoxPort& m) { return WriteColumnWidths(m, {120, 240, 60, 50, 90, 70}); },
         "ImageColumn0"},
        {"frame", [](host::MessageBoxPort& m) { return StoreFrameLayout(m, 0x1400C8, EncodeWindowSize(700, 500)); },
         "MountViewSize"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::ScriptedMessageBox box;
        // The scripted box answers OK to the single failure message.
        box.answer(host::IDOK);
        EXPECT_FALSE(c.write(box));
        ASSERT_EQ(box.shown().size(), 1u);
        EXPECT_NE(box.shown()[0].text.find(std::string("Unable to store HKEY_LOCAL_MACHINE\\Software\\Brannock\\Solvane\\") +
                                           c.named + " in the registry: "),
                  std::string::npos)
            << box.shown()[0].text;
    }
    // The columns case stopped at ImageColumn0, so no width of the table reached the key.
    EXPECT_EQ(ReadColumnWidths(), (std::array<int, 6>{}));
}

}  // namespace
