/*
 * Tests DeleteEntry on a catalogue of GAME and the multi-track MIXED, with NT drives D and E. A
 * container in no drive goes without a question, taking its audio track files and icon but not an
 * unrelated file, and the stored index and default letters shrink with it. For an inserted
 * container the document asks once: No keeps everything, and Yes ejects it, deletes the file,
 * stores the assignments and rescans its former unit.
 */
#include <gtest/gtest.h>

#include "mount/mount_doc.h"
#include "mount/strings.h"
#include "mount/test_fixture.h"

using namespace mount;
using namespace mount::testing;

namespace {

constexpr const char* kGame = "C:\\IMAGES\\GAME.TWK";
constexpr const char* kMixed = "C:\\IMAGES\\MIXED.TWK";

// Default Mounts "DE" gives GAME the default D and MIXED the default E.
struct Catalogue : OpenedDocument {
    Catalogue() : OpenedDocument(kNt, "DE") {
        makeContainer(kGame, "Game disc");
        makeMultiTrack(kMixed);
        setProduct(common::kContainerIndex, std::string(kGame) + ";" + kMixed);
        setProduct(common::kDefaultMounts, "DE");
        open();
    }
};

TEST(DeleteEntry, AContainerInNoDriveGoesWithItsAudioTracksAndIconWithoutAQuestion) {
    Catalogue c;
    const auto mixed = hostPathOf(kMixed);
    testsupport::writeFile(mixed.parent_path() / "MIXED_3.WAV", "RIFF");
    testsupport::writeFile(mixed.parent_path() / "MIXED_2.WAV", "RIFF");
    testsupport::writeFile(mixed.parent_path() / "MIXED.ico", "icon");
    testsupport::writeFile(mixed.parent_path() / "OTHER.WAV", "RIFF");
    ASSERT_TRUE(c.doc->DeleteEntry(1));
    EXPECT_TRUE(c.box.shown().empty());
    EXPECT_EQ(c.doc->EntryCount(), 1);
    EXPECT_EQ(c.doc->FindEntry(kGame), 0);
    EXPECT_EQ(c.doc->FindEntry(kMixed), -1);
    EXPECT_FALSE(std::filesystem::exists(mixed));
    EXPECT_FALSE(std::filesystem::exists(mixed.parent_path() / "MIXED_3.WAV"));
    EXPECT_FALSE(std::filesystem::exists(mixed.parent_path() / "MIXED_2.WAV"));
    EXPECT_FALSE(std::filesystem::exists(mixed.parent_path() / "MIXED.ico"));
    EXPECT_TRUE(std::filesystem::exists(mixed.parent_path() / "OTHER.WAV"));
    EXPECT_TRUE(std::filesystem::exists(hostPathOf(kGame)));
    EXPECT_EQ(common::readProductString(common::kContainerIndex), kGame);
    // After MIXED goes, only GAME's letter D is left.
    EXPECT_EQ(common::readProductString(common::kDefaultMounts), "D");
}

TEST(DeleteEntry, AnInsertedContainerAsksOnceAndNoLeavesEverythingAsItWas) {
    Catalogue c;
    // GAME goes into unit 1 first, so the delete has to ask.
    ASSERT_EQ(c.doc->OnInsertCommand(0, 1), 1);
    c.box.answer(host::IDNO);
    EXPECT_FALSE(c.doc->DeleteEntry(0));
    ASSERT_EQ(c.box.shown().size(), 1u);
    EXPECT_EQ(c.box.shown()[0].text, kStrings.text(IDS_DELETE_INSERTED));
    EXPECT_EQ(c.box.shown()[0].buttons(), host::MB_YESNO);
    EXPECT_EQ(c.doc->EntryCount(), 2);
    EXPECT_EQ(c.doc->Entry(0)->m_unit, 1);
    EXPECT_TRUE(std::filesystem::exists(hostPathOf(kGame)));

    c.box.answer(host::IDYES);
    EXPECT_TRUE(c.doc->DeleteEntry(0));
    EXPECT_EQ(c.box.shown().size(), 2u);
    EXPECT_FALSE(c.doc->UnitHasEntry(1));
    EXPECT_FALSE(std::filesystem::exists(hostPathOf(kGame)));
    EXPECT_EQ(common::readProductString(common::kContainerFiles), ";;");
    EXPECT_EQ(c.drives.rescans().back(), (Rescan{1, false}));
    EXPECT_EQ(c.doc->FindEntry(kMixed), 0);  // the index follows the shorter list
    EXPECT_EQ(c.doc->OnInsertCommand(0, 0), 0);
}

}  // namespace
