/*
 * Exercises the registry's Win32-style calls and the RegKey wrapper against the SQLite store. The
 * first tests check case-insensitive but case-preserving names, the size rules of queries and
 * enumeration, byte-exact storage of each value type, deletion rules, the depth limit, root names
 * and the refusal of a newer schema. The multi-process tests start a helper binary with its own
 * connection, checking that concurrent writers lose nothing and that a watcher in another process
 * wakes for the watched key's write. The last tests cover timeout, cancellation, coalesced changes
 * and deletion within one process.
 */
#include "host/registry/registry.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/test_support.h"

using namespace host;

namespace {

const char* kProduct = "Software\\Brannock\\Solvane";

// REG_SZ data is stored with its terminating NUL, so expectations add one: sz("c;") is three
// bytes.
std::string sz(std::string_view text) { return std::string(text) + '\0'; }

TEST(Registry, NamesAreCaseInsensitiveAndCasePreserving) {
    RegKey created = RegKey::create(HKEY_LOCAL_MACHINE, kProduct);
    ASSERT_TRUE(created);
    ASSERT_EQ(created.setString("ContainerFiles", "a;b;"), ERROR_SUCCESS);

    // Every component here is spelled differently from how it was created, and it still resolves
    // because lookups compare folded names.
    RegKey reopened = RegKey::open(HKEY_LOCAL_MACHINE, "SOFTWARE\\brannock\\SOLVANE");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened.string("containerfiles"), "a;b;");
    // Writing through another spelling replaces the value and keeps its first name.
    ASSERT_EQ(reopened.setString("CONTAINERFILES", "c;"), ERROR_SUCCESS);
    // Read through the first handle; both handles name the same key.
    auto values = created.values();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "ContainerFiles");
    EXPECT_EQ(values[0].data, sz("c;"));
    // Enumeration gives the spelling stored at creation. The expectation holds only while Software
    // has no other child.
    EXPECT_EQ(RegKey::open(HKEY_LOCAL_MACHINE, "Software").subKeys(), std::vector<std::string>{"Brannock"});
}

TEST(Registry, OpenFailsWhenMissingAndCreateMakesParents) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Nobody", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // A failed open leaves the out handle null.
    EXPECT_EQ(key, nullptr);
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "A\\B\\C", &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // The same path in lower case opens the existing key, and the disposition says so.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "a\\b\\c", &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    // Roots are separate trees.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // A handle value that no open call returned is rejected.
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(std::uintptr_t{12345})), ERROR_INVALID_HANDLE);
}

TEST(Registry, QueryFollowsBufferSizeRules) {
    RegKey k = RegKey::create(HKEY_LOCAL_MACHINE, kProduct);
    ASSERT_EQ(k.setString("Default Mounts", "E F"), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // Size only.
    ASSERT_EQ(RegQueryValueEx(k.handle(), "Default Mounts", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 4u);  // three characters and the terminating NUL, exactly as written
    // Too small: the size needed comes back and the buffer is untouched.
    char small[3] = {'x', 'x', 'x'};
    size = sizeof small;
    // The three-byte buffer is one short of the four bytes needed.
    EXPECT_EQ(RegQueryValueEx(k.handle(), "Default Mounts", &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(small[0], 'x');
    char big[16];
    size = sizeof big;
    ASSERT_EQ(RegQueryValueEx(k.handle(), "Default Mounts", &type, reinterpret_cast<BYTE*>(big), &size),
              ERROR_SUCCESS);
    // On success size holds the bytes written, so the string built from it includes the NUL.
    EXPECT_EQ(std::string(big, size), sz("E F"));
    EXPECT_EQ(RegQueryValueEx(k.handle(), "Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, StoresEveryTypeByteForByte) {
    RegKey k = RegKey::create(HKEY_LOCAL_MACHINE, kProduct);
    const std::string binary("\x00\x01\xff\x00", 4);
    ASSERT_EQ(k.setDword("NumberofCDROMs", 0x01020304), ERROR_SUCCESS);
    ASSERT_EQ(k.setBinary("WaveCBData", binary), ERROR_SUCCESS);
    ASSERT_EQ(k.setRaw("Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)), ERROR_SUCCESS);
    // A type number outside the known ones is stored and returned unchanged.
    ASSERT_EQ(k.setRaw("Odd", 0x1234, "xyz"), ERROR_SUCCESS);
    // A zero-length binary is stored as an empty blob, not NULL, and reads back empty.
    ASSERT_EQ(k.setBinary("Empty", ""), ERROR_SUCCESS);
    EXPECT_EQ(k.dword("NumberofCDROMs"), 0x01020304u);
    // The DWORD is stored little-endian: 0x01020304 becomes bytes 04 03 02 01.
    EXPECT_EQ(k.value("NumberofCDROMs")->data, std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(k.binary("WaveCBData"), binary);
    EXPECT_EQ(k.value("Multi")->data, std::string("a\0b\0\0", 5));
    EXPECT_EQ(k.value("Odd")->type, 0x1234u);
    EXPECT_EQ(k.binary("Empty"), "");
    // A DWORD must be four bytes.
    BYTE three[3] = {};
    EXPECT_EQ(RegSetValueEx(k.handle(), "Bad", REG_DWORD, three, 3), ERROR_INVALID_PARAMETER);
    // The refused write leaves no value behind.
    EXPECT_FALSE(k.value("Bad"));
}

TEST(Registry, DeleteKeyRefusesWhileItHasSubkeys) {
    RegKey::create(HKEY_LOCAL_MACHINE, "Software\\Parent\\Child").setDword("x", 1);
    // A key with a subkey is refused. Once the child is deleted, a second delete of it is not
    // found, and then the parent goes.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Parent"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Parent\\Child"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Parent\\Child"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Parent"), ERROR_SUCCESS);
    // An empty subkey path would name the root itself, and that is refused as well.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);

    RegKey k = RegKey::create(HKEY_LOCAL_MACHINE, kProduct);
    k.setDword("A", 1);
    // Value names fold case as key names do.
    EXPECT_EQ(k.deleteValue("a"), ERROR_SUCCESS);
    EXPECT_EQ(k.deleteValue("a"), ERROR_FILE_NOT_FOUND);

    RegKey::create(HKEY_LOCAL_MACHINE, "Software\\Tree\\X\\Y").setDword("v", 1);
    // RegDeleteTree removes the key and all below it in one call, where RegDeleteKey would be
    // refused.
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "Software\\Tree"), ERROR_SUCCESS);
    EXPECT_FALSE(RegKey::open(HKEY_LOCAL_MACHINE, "Software\\Tree\\X\\Y"));
}

// The keys table is AUTOINCREMENT, so the recreated key gets a new id, and the old handle must
// keep reporting ERROR_KEY_DELETED instead of acting on the new key.
TEST(Registry, HandleOfADeletedKeyStaysDeadWhenTheNameReturns) {
    RegKey old = RegKey::create(HKEY_LOCAL_MACHINE, "Software\\Gone");
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Gone"), ERROR_SUCCESS);
    RegKey::create(HKEY_LOCAL_MACHINE, "Software\\Gone");
    EXPECT_EQ(old.setDword("x", 1), ERROR_KEY_DELETED);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(old.handle(), "x", nullptr, nullptr, &size), ERROR_KEY_DELETED);
}

TEST(Registry, EnumeratesInCreationOrderWithWindowsEndAndSizeRules) {
    RegKey k = RegKey::create(HKEY_LOCAL_MACHINE, "Enum\\ESDI");
    // Names go in out of alphabetical order, so the expectations below show creation order rather
    // than sorted order.
    for (const char* name : {"Zeta", "alpha", "Mid"}) RegKey::create(k.handle(), name);
    for (const char* name : {"z", "A", "m"}) k.setDword(name, 7);

    EXPECT_EQ(k.subKeys(), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
    char name[8];
    // Index 3 is one past the last of three subkeys.
    EXPECT_EQ(RegEnumKey(k.handle(), 3, name, sizeof name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumKey(k.handle(), 0, name, 4), ERROR_MORE_DATA);  // "Zeta" needs 5 with NUL

    std::vector<std::string> valueNames;
    for (DWORD i = 0;; ++i) {
        // cch and cb are set again each round because the call overwrites them; four bytes fit
        // each DWORD.
        DWORD cch = sizeof name, type = 0, value = 0, cb = 4;
        LONG rc = RegEnumValue(k.handle(), i, name, &cch, &type, reinterpret_cast<BYTE*>(&value), &cb);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        // On success cch counts the name without its terminating NUL.
        EXPECT_EQ(cch, std::strlen(name));
        EXPECT_EQ(value, 7u);
        valueNames.emplace_back(name);
    }
    EXPECT_EQ(valueNames, (std::vector<std::string>{"z", "A", "m"}));
    DWORD subKeys = 0, values = 0;
    ASSERT_EQ(RegQueryInfoKey(k.handle(), &subKeys, &values), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    EXPECT_EQ(values, 3u);
}

TEST(Registry, KeyNamesWithNulOrTooDeepAreRefusedAndDeepTreesDelete) {
    HKEY key = nullptr;
    // A name with an embedded NUL is refused outright, and nothing up to the NUL is created
    // either.
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, std::string("A\0B", 3), &key, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(RegKey::open(HKEY_LOCAL_MACHINE, "A"));
    std::string deepest = "Deep";
    // Deep plus 511 more components makes 512 levels, the deepest allowed.
    for (int i = 1; i < 512; ++i) deepest += "\\K";
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, deepest, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
    // One level more, whether in one call or from below the deepest key.
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, deepest + "\\K", &key, nullptr), ERROR_INVALID_PARAMETER);
    // The error text names the limit so a user can tell why the create failed.
    EXPECT_NE(registryErrorText(ERROR_INVALID_PARAMETER).find("512 levels"), std::string::npos);
    RegKey bottom = RegKey::open(HKEY_LOCAL_MACHINE, deepest);
    ASSERT_TRUE(bottom);
    EXPECT_EQ(RegCreateKeyEx(bottom.handle(), "K", &key, nullptr), ERROR_INVALID_PARAMETER);
    bottom = RegKey();
    // The whole 512-level chain must go in one RegDeleteTree call.
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "Deep"), ERROR_SUCCESS);
    EXPECT_FALSE(RegKey::open(HKEY_LOCAL_MACHINE, "Deep"));
}

TEST(Registry, RootNamesLongAndShort) {
    struct Case {
        const char* name;
        HKEY root;
    } cases[] = {{"HKLM", HKEY_LOCAL_MACHINE}, {"hkey_local_machine", HKEY_LOCAL_MACHINE},
                 {"HKCU", HKEY_CURRENT_USER},  {"HKCR", HKEY_CLASSES_ROOT},
                 {"HKU", HKEY_USERS},          {"HKEY_USERS", HKEY_USERS},
                 {"HKXX", nullptr},            {"", nullptr}};
    // Short and long forms both map, lower case works, and unknown or empty names give nullptr.
    for (const auto& c : cases) EXPECT_EQ(rootFromName(c.name), c.root) << c.name;
    EXPECT_EQ(rootName(HKEY_CLASSES_ROOT), "HKEY_CLASSES_ROOT");
}

TEST(Registry, NewerSchemaIsRefusedWithTheFileNamed) {
    auto path = testsupport::scratch() / "newer.db";
    {
        std::string message;
        ASSERT_EQ(openRegistry(path, &message), ERROR_SUCCESS) << message;
        closeRegistry();
    }
    // The sqlite3 command-line tool writes a version above kSchemaVersion directly, so the next
    // open meets a newer schema.
    ASSERT_EQ(testsupport::runCommand({"sqlite3", path.string(), "INSERT INTO schema_version VALUES (99)"}).exitCode, 0);
    std::string message;
    EXPECT_EQ(openRegistry(path, &message), ERROR_REGISTRY_IO_FAILED);
    // The message names the refused file.
    EXPECT_NE(message.find("newer.db"), std::string::npos) << message;
    closeRegistry();
}

// --- several processes --------------------------------------------------------

std::string hammer() { return std::string(SOLVANE_TEST_BIN_DIR) + "/reg_hammer"; }

// Two processes each write kCount DWORDs under their own prefix. With busy waits and retries none
// may be lost, so exactly 2000 values must exist afterwards, each equal to its index.
TEST(RegistryProcesses, ConcurrentWritersLoseNoWrite) {
    const int kCount = 1000;
    testsupport::RunResult a, b;
    std::thread ta([&] { a = testsupport::runCommand({hammer(), "write", kProduct, "a", std::to_string(kCount)}); });
    std::thread tb([&] { b = testsupport::runCommand({hammer(), "write", kProduct, "b", std::to_string(kCount)}); });
    ta.join();
    tb.join();
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    RegKey k = RegKey::open(HKEY_LOCAL_MACHINE, kProduct);
    ASSERT_EQ(k.values().size(), 2u * kCount);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(k.dword("a" + std::to_string(i)), static_cast<DWORD>(i));
        ASSERT_EQ(k.dword("b" + std::to_string(i)), static_cast<DWORD>(i));
    }
}

TEST(RegistryProcesses, WatcherInAnotherProcessSeesAChange) {
    RegKey k = RegKey::create(HKEY_LOCAL_MACHINE, kProduct);
    k.setString("ContainerFiles", ";;");
    // The watcher prints "ready" only after it recorded the key's state: the
    // changes wait for that line, however long the process takes to start.
    FILE* watcher = ::popen(("'" + hammer() + "' watch '" + kProduct + "' 5000").c_str(), "r");
    ASSERT_NE(watcher, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, watcher), nullptr);
    EXPECT_STREQ(line, "ready\n");
    // A change of another key must not wake it, so one is made first.
    RegKey::create(HKEY_LOCAL_MACHINE, "Software\\Other").setDword("x", 1);
    // The pause lets the watcher see, and ignore, the other key's change before the timestamp is
    // taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    timespec before{};
    // The watcher reports its wake time on the same monotonic clock, so a wake-up caused by the
    // other key would fall before this moment.
    clock_gettime(CLOCK_MONOTONIC, &before);
    k.setString("ContainerFiles", "C:\\A.TWK;;");
    std::string rest;
    while (std::fgets(line, sizeof line, watcher)) rest += line;
    // pclose returns the watcher's exit status, which must be 0; its output is kept for the
    // failure message.
    ASSERT_EQ(::pclose(watcher), 0) << rest;
    std::istringstream out(rest);
    std::string result;
    long long seenNs = 0;
    // The watcher prints a result word, then the nanosecond time at which it woke.
    out >> result >> seenNs;
    EXPECT_EQ(result, "changed") << rest;
    // Woken by this write, not by the other key's.
    EXPECT_GE(seenNs, before.tv_sec * 1000000000LL + before.tv_nsec);
}

TEST(RegistryWatcher, TimesOutCancelsAndReportsDeletion) {
    RegKey::create(HKEY_LOCAL_MACHINE, kProduct);
    RegChangeWatcher watcher(HKEY_LOCAL_MACHINE, kProduct);
    // Nothing changed since construction, so a short wait times out.
    EXPECT_EQ(watcher.wait(std::chrono::milliseconds(50)), RegChangeWatcher::Result::Timeout);

    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        watcher.cancel();
    });
    // cancel() from another thread ends a wait that has no timeout.
    EXPECT_EQ(watcher.wait(), RegChangeWatcher::Result::Cancelled);
    canceller.join();

    // Changes made by this process count too; one wait reports them all.
    RegKey k = RegKey::open(HKEY_LOCAL_MACHINE, kProduct);
    k.setDword("a", 1);
    k.setDword("b", 2);
    EXPECT_EQ(watcher.wait(std::chrono::milliseconds(2000)), RegChangeWatcher::Result::Changed);
    // The previous wait consumed both writes, so nothing is pending now.
    EXPECT_EQ(watcher.wait(std::chrono::milliseconds(50)), RegChangeWatcher::Result::Timeout);
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kProduct), ERROR_SUCCESS);
    // Deleting the watched key reports KeyGone rather than Changed.
    EXPECT_EQ(watcher.wait(std::chrono::milliseconds(2000)), RegChangeWatcher::Result::KeyGone);
}

TEST(RegistryWatcher, KeyCreatedAfterTheWatcherStartedCountsAsAChange) {
    // The watcher is built while the key does not exist yet, and the key's later creation counts
    // as a change.
    RegChangeWatcher watcher(HKEY_LOCAL_MACHINE, "Software\\Later");
    RegKey::create(HKEY_LOCAL_MACHINE, "Software\\Later");
    EXPECT_EQ(watcher.wait(std::chrono::milliseconds(2000)), RegChangeWatcher::Result::Changed);
}

}  // namespace
