/*
 * Tests REGEDIT4 export and import against the registry layer. The round-trip test fills a key
 * with values whose bytes defeat plain quoting, exports it, imports into a fresh registry and
 * expects identical values and an identical second export. Other tests cover deletions, comments,
 * CRLF and continuations on import; malformed texts failing with the right line and leaving no
 * key; refusal of a NUL in a key name; fast import of long hex values; and the error for a missing
 * key.
 */
#include "host/registry/reg_file.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

using namespace host;

namespace {

// Values whose bytes a plain quoted string could not keep.
const std::vector<RegValue> kAwkwardValues = {
    {"Plain", REG_SZ, std::string("C:\\IMAGES\\A.TWK;\"q\"\0", 20)},
    {"", REG_SZ, std::string("default\0", 8)},
    {"NoNul", REG_SZ, "abc"},
    {"EmbeddedNul", REG_SZ, std::string("a\0b\0", 4)},
    {"Newline", REG_SZ, std::string("line1\r\nline2\0", 13)},
    {"HighBytes", REG_SZ, std::string("Gr\xfc\xdf\0", 5)},
    {"Dword", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
    {"Empty", REG_BINARY, ""},
    {"Long", REG_BINARY, std::string(300, '\x5a')},
    {"Multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
    {"Raw", 0x42, "\x01\x02"},
    {"Name with \"quotes\" and \\", REG_SZ, std::string("x\0", 2)},
};

void fill(HKEY root, const std::string& path) {
    RegKey k = RegKey::create(root, path);
    // ASSERT_EQ in a void helper returns only from fill, not from the test.
    for (const RegValue& v : kAwkwardValues) ASSERT_EQ(k.setRaw(v.name, v.type, v.data), ERROR_SUCCESS);
    RegKey::create(root, path + "\\Empty Key");
    RegKey::create(root, path + "\\Sub\\Deeper").setDword("n", 1);
}

TEST(RegFile, ExportThenImportIntoAFreshRootIsByteExact) {
    fill(HKEY_LOCAL_MACHINE, "Software\\Brannock\\Solvane");
    std::string text, error;
    ASSERT_TRUE(exportRegText(HKEY_LOCAL_MACHINE, "Software", &text, &error)) << error;
    // rfind at position 0 returning 0 means the text starts with this prefix.
    EXPECT_EQ(text.rfind("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n", 0), 0u) << text;
    EXPECT_NE(text.find("\"Plain\"=\"C:\\\\IMAGES\\\\A.TWK;\\\"q\\\"\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Dword\"=dword:12345678\n"), std::string::npos);
    // NoNul has no final NUL, so it must come out as a hex(1) list.
    EXPECT_NE(text.find("\"NoNul\"=hex(1):61,62,63\n"), std::string::npos);

    std::string message;
    // Switching to a new registry file makes the import land in an empty store, so leftover data
    // cannot make the checks pass.
    ASSERT_EQ(openRegistry(testsupport::scratch() / "fresh.db", &message), ERROR_SUCCESS) << message;
    ASSERT_TRUE(importRegText(text, &error)) << error;
    RegKey k = RegKey::open(HKEY_LOCAL_MACHINE, "Software\\Brannock\\Solvane");
    ASSERT_TRUE(k);
    auto values = k.values();
    ASSERT_EQ(values.size(), kAwkwardValues.size());
    // The comparison is index by index, so it relies on values() listing them in the order fill
    // set them.
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].name, kAwkwardValues[i].name);
        EXPECT_EQ(values[i].type, kAwkwardValues[i].type) << values[i].name;
        EXPECT_EQ(values[i].data, kAwkwardValues[i].data) << values[i].name;
    }
    EXPECT_TRUE(RegKey::open(HKEY_LOCAL_MACHINE, "Software\\Brannock\\Solvane\\Empty Key"));
    std::string again;
    ASSERT_TRUE(exportRegText(HKEY_LOCAL_MACHINE, "Software", &again, &error));
    // A second export equal to the first shows the round trip is exact in the text too.
    EXPECT_EQ(again, text);
    closeRegistry();
}

TEST(RegFile, ImportDeletesKeysAndValuesAndAcceptsCommentsAndCrLf) {
    RegKey::create(HKEY_CURRENT_USER, "Old\\Sub").setDword("x", 1);
    RegKey::create(HKEY_CURRENT_USER, "Keep").setDword("gone", 1);
    std::string error;
    // Uses CRLF, a comment, the short root name HKCU, a value deletion and a continuation with
    // blanks around the bytes.
    ASSERT_TRUE(importRegText("REGEDIT4\r\n; a comment\r\n\r\n[-HKEY_CURRENT_USER\\Old]\r\n"
                              "[HKCU\\Keep]\r\n\"gone\"=-\r\n\"bin\"=hex:01,\\\r\n  02 , 03\r\n",
                              &error))
        << error;
    EXPECT_FALSE(RegKey::open(HKEY_CURRENT_USER, "Old"));
    RegKey keep = RegKey::open(HKEY_CURRENT_USER, "Keep");
    EXPECT_FALSE(keep.value("gone"));
    EXPECT_EQ(keep.binary("bin"), std::string("\x01\x02\x03", 3));
}

TEST(RegFile, MalformedTextNamesTheLineAndChangesNothing) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"[HKLM\\A]\n", "line 1: the file must start with REGEDIT4"},
        {"", "line 1: the file must start with REGEDIT4"},
        {"REGEDIT4\n[HKEY_NOWHERE\\A]\n", "line 2: unknown root 'HKEY_NOWHERE'"},
        {"REGEDIT4\n[HKLM\\A\n", "line 2: key line must end with ']'"},
        {"REGEDIT4\n\"v\"=\"x\"\n", "line 2: value line outside a key section"},
        {"REGEDIT4\n[HKLM\\A]\nv=\"x\"\n", "line 3: value name must be \"quoted\" or @"},
        {"REGEDIT4\n[HKLM\\A]\n\"v\"\"x\"\n", "line 3: expected '=' after the value name"},
        {"REGEDIT4\n[HKLM\\A]\n\"v\"=\"x\n", "line 3: unterminated or malformed string"},
        {"REGEDIT4\n[HKLM\\A]\n\"v\"=dword:123456789\n", "line 3: dword: needs 1 to 8 hexadecimal digits"},
        {"REGEDIT4\n[HKLM\\A]\n\"v\"=dword:xyz\n", "line 3: dword: needs 1 to 8 hexadecimal digits"},
        {"REGEDIT4\n[HKLM\\A]\n\"v\"=hex:1,zz\n", "line 3: hex data must be bytes"},
        {"REGEDIT4\n[HKLM\\A]\n\"v\"=hex(q):00\n", "line 3: hex(TYPE): needs a hexadecimal type number"},
        {"REGEDIT4\n[HKLM\\A]\n\"v\"=hex:01,\\\n 02,\\\n zz\n\"w\"=1\n", "line 3: hex data must be bytes"},
        {"REGEDIT4\n[HKLM\\A]\n\"v\"=word:1\n", "line 3: unknown value data"},
        {"REGEDIT4\n[-HKLM]\n", "line 2: a root cannot be deleted"},
    };
    for (const Case& c : cases) {
        std::string error;
        // The first section is valid: nothing of it may be applied either.
        std::string text = c.text;
        EXPECT_FALSE(importRegText(text, &error)) << text;
        // Only the prefix of the error is compared.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "text: " << text << "\nerror: " << error;
        // HKLM\A must not exist afterwards, showing that a failed parse applies nothing.
        EXPECT_FALSE(RegKey::open(HKEY_LOCAL_MACHINE, "A")) << text;
    }
}

TEST(RegFile, AKeyNameWithANulIsRefused) {
    std::string error;
    // The explicit length 29 keeps the NUL, which a plain C string would cut off.
    EXPECT_FALSE(importRegText(std::string("REGEDIT4\n[HKLM\\A]\n[HKLM\\B\0C]\n", 29), &error));
    EXPECT_EQ(error, "line 3: a key name cannot hold a NUL character");
    EXPECT_FALSE(RegKey::open(HKEY_LOCAL_MACHINE, "A"));
}

TEST(RegFile, LongHexValuesImportInLinearTime) {
    // 4 MB in 160,000 continuation lines: quadratic joining would take hours, not a moment.
    std::string text = "REGEDIT4\n[HKLM\\Big]\n\"v\"=hex:";
    const std::string line = "01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,\\\n  ";
    for (int i = 0; i < 160000; ++i) text += line;
    text += "ff\n";
    std::string error;
    ASSERT_TRUE(importRegText(text, &error)) << error;
    auto value = RegKey::open(HKEY_LOCAL_MACHINE, "Big").value("v");
    ASSERT_TRUE(value);
    // Each continuation line holds 25 bytes, plus the final ff. data[25] is the first byte of the
    // second line, which checks that the join points are right.
    EXPECT_EQ(value->data.size(), 160000u * 25 + 1);
    EXPECT_EQ(value->data[25], '\x01');
}

TEST(RegFile, ExportOfAMissingKeyIsAnError) {
    std::string text, error;
    EXPECT_FALSE(exportRegText(HKEY_LOCAL_MACHINE, "Software\\Missing", &text, &error));
    EXPECT_EQ(error, "key HKEY_LOCAL_MACHINE\\Software\\Missing does not exist");
}

}  // namespace
