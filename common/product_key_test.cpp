/*
 * Checks the product settings helpers: the semicolon-separated ContainerFiles value with one field
 * per slot, the upper-cased ContainerIndex catalogue with its string of default letters, and reads
 * and writes of values under the product key. The registry tests expect the product key to be
 * absent when each one starts, so string writes fail at first while builder reads create their
 * values.
 */
#include "common/product_key.h"

#include <gtest/gtest.h>

using namespace common;

namespace {

TEST(ContainerFilesValue, OneFieldPerSlotEachFollowedBySemicolon) {
    SlotTable slots;
    slots[0] = "C:\\A.TWK";
    slots[2] = "D:\\B.TWK";
    EXPECT_EQ(formatContainerFiles(slots, 3), "C:\\A.TWK;;D:\\B.TWK;");
    SlotTable one;
    one[1] = "C:\\X.TWK";
    EXPECT_EQ(formatContainerFiles(one, 2), ";C:\\X.TWK;");
    EXPECT_EQ(formatContainerFiles(SlotTable{}, 3), ";;;");
    // Thirty empty slots give 24 semicolons, so the test expects formatting to write at most 24
    // fields.
    EXPECT_EQ(formatContainerFiles(SlotTable{}, 30).size(), 24u);
}

TEST(ContainerFilesValue, ParsingTreatsShortFieldsAsEmptyAndIgnoresExtraSlots) {
    auto slots = parseContainerFiles("C:\\A.TWK;x;;D:\\B.TWK;");
    EXPECT_EQ(slots[0], "C:\\A.TWK");
    EXPECT_EQ(slots[1], "");  // one character counts as empty
    EXPECT_EQ(slots[2], "");
    EXPECT_EQ(slots[3], "D:\\B.TWK");
    std::string many;
    for (int i = 0; i < 30; ++i) many += "P" + std::to_string(i) + ";";
    auto capped = parseContainerFiles(many);
    // Field 23 of a 30-field value is still read.
    EXPECT_EQ(capped[23], "P23");
    EXPECT_EQ(parseContainerFiles("C:\\LAST.TWK")[0], "C:\\LAST.TWK");  // no final ';'
}

TEST(Catalogue, WritesUpperCaseWithABlankForEachEntryWithoutADefault) {
    std::string index, defaults;
    ASSERT_TRUE(formatCatalogue({{"c:\\images\\a.twk", 'e'}, {"C:\\B.TWK", 0}, {"\\\\srv\\s\\c.twk", 'F'}}, &index,
                                &defaults));
    EXPECT_EQ(index, "C:\\IMAGES\\A.TWK;C:\\B.TWK;\\\\SRV\\S\\C.TWK");
    EXPECT_EQ(defaults, "E F");
    std::string bad;
    // A path holding the separator ';' fails the whole call and is handed back through the fourth
    // argument.
    EXPECT_FALSE(formatCatalogue({{"C:\\A;B.TWK", 0}}, &index, &defaults, &bad));
    EXPECT_EQ(bad, "C:\\A;B.TWK");
}

TEST(Catalogue, ReadingSkipsEmptyFieldsAndToleratesShortDefaults) {
    // Empty fields yield no entry; the defaults string gives 'D' to the first entry, its blank
    // gives the second none, and the third, past its end, gets none.
    auto entries = parseCatalogue(";C:\\A.TWK;;C:\\B.TWK;C:\\C.TWK;", "D ");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, "C:\\A.TWK");
    EXPECT_EQ(entries[0].defaultLetter, 'D');
    EXPECT_EQ(entries[1].defaultLetter, 0);
    EXPECT_EQ(entries[2].defaultLetter, 0);
}

TEST(ProductKey, MissingKeyReadsEmptyAndIsNotCreatedByWrites) {
    EXPECT_EQ(readProductString(kContainerFiles), "");
    EXPECT_EQ(readProductDword(kNumberofCDROMs), 0u);
    EXPECT_FALSE(writeProductString(kContainerFiles, ";;"));
    EXPECT_FALSE(host::RegKey::open(host::HKEY_LOCAL_MACHINE, kProductKey));
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, kProductKey);
    EXPECT_TRUE(writeProductString(kContainerFiles, ";;"));
    EXPECT_EQ(readProductString(kContainerFiles), ";;");
    // The stored string carries its terminating NUL, three bytes for ";;".
    EXPECT_EQ(host::RegKey::open(host::HKEY_LOCAL_MACHINE, kProductKey).value(kContainerFiles)->data,
              std::string(";;\0", 3));
}

TEST(ProductKey, BuilderValuesAreCreatedWithTheirDefaultOnFirstRead) {
    // A missing value is written with its default, 1 here and 0xFFFF for WaveFade, and a stored
    // one is returned as it stands.
    EXPECT_EQ(readBuilderDword("CreateFolder"), 1u);
    EXPECT_EQ(readBuilderDword("WaveFade"), 0xFFFFu);
    host::RegKey key = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kProductKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key.dword("CreateFolder"), 1u);
    key.setDword("CreateFolder", 0);
    EXPECT_EQ(readBuilderDword("CreateFolder"), 0u);
}

}  // namespace
