// The files of an inserted disc at <root>/media/<letter>, as a user meets
// them: a real soldrive process mounts them through FUSE; iso-info and
// iso-read of the source ISO say what must be there.

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "host/root/root.h"
#include "driver/iso_listing.h"
#include "driver/service_fixture.h"
#include "tests/disc_container.h"

namespace driver {
namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;
using namespace std::chrono_literals;

// FUSE as a desktop has it: /dev/fuse open to everyone, mounts of ordinary
// users through fusermount3 (scripts/test-account sets the machine up so;
// these tests run as that ordinary account).
bool fuseUsable() { return ::access("/dev/fuse", R_OK | W_OK) == 0; }
constexpr const char* kNoFuse = "/dev/fuse cannot be opened by this account: run scripts/setup (as root) first";

// Polls `done` every 20 ms for up to a minute: long enough for a loaded
// machine, short enough to end a test that went wrong.
template <class F>
bool waitFor(F done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

std::string pattern(std::size_t n, unsigned seed) {
    std::string out(n, '\0');
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        out[i] = static_cast<char>(state >> 24);
    }
    return out;
}

// An ISO 9660 image (Rock Ridge, and Joliet when asked) of a tree with long
// mixed-case names, blanks, deep folders and one large file.
fs::path makeIso(const std::string& name, bool joliet, std::size_t bigBytes) {
    const auto tree = ts::scratch() / (name + "-tree");
    ts::writeFile(tree / "README.TXT", "Solvane test disc " + name + "\n");
    ts::writeFile(tree / "Mixed Case Long Name.txt", "mixed case\n");
    ts::writeFile(tree / "Setup Files" / "Deeper Folder" / "Install Data.bin", pattern(70000, 7));
    ts::writeFile(tree / "Setup Files" / "empty.dat", "");
    ts::writeFile(tree / "BIG" / "Movie Clip.bin", pattern(bigBytes, 11));
    const auto iso = ts::scratch() / (name + ".iso");
    std::vector<std::string> argv{"xorriso", "-as", "mkisofs", "-quiet", "-R", "-V", name, "-o", iso.string()};
    if (joliet) argv.insert(argv.begin() + 5, "-J");
    argv.push_back(tree.string());
    auto made = ts::runCommand(argv);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return iso;
}

using testsupport::writeContainer;

// The same from a recursive walk of a mounted folder.
std::map<std::string, std::uint64_t> folderListing(const fs::path& top) {
    std::map<std::string, std::uint64_t> out;
    for (const auto& item : fs::recursive_directory_iterator(top)) {
        const std::string path = "/" + fs::relative(item.path(), top).string();
        if (path == "/.windows-label" || path == "/.windows-serial") continue;  // Wine's, hidden
        if (item.is_directory()) out[path + "/"] = 0;
        else out[path] = item.file_size();
    }
    return out;
}

void expectSameFiles(const fs::path& iso, const fs::path& mounted) {
    const auto expected = isoListing(iso);
    ASSERT_GT(expected.size(), 5u);
    EXPECT_EQ(folderListing(mounted), expected);
    for (const auto& [path, size] : expected) {
        if (path.back() == '/') continue;
        const auto out = ts::scratch() / "iso-read.out";
        auto read = ts::runCommand({"iso-read", "-i", iso.string(), "-e", path, "-o", out.string()});
        ASSERT_EQ(read.exitCode, 0) << path << ": " << read.err;
        EXPECT_EQ(ts::readFile(mounted / path.substr(1)), ts::readFile(out)) << path;
    }
}

struct Drive {
    ServiceProcess service;
    common::ServiceStatus status;
    fs::path folder = host::mediaPath('E');

    bool start() {
        installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 1, {"EE"});
        if (!service.start()) return false;
        auto s = common::queryService();
        if (!s || s->drives.size() != 1 || s->drives[0].letter != 'E') return false;
        status = *s;
        return true;
    }
    // Writes the slot and rescans, as the mount manager does.
    void insert(const std::string& field) {
        ASSERT_TRUE(common::writeProductString(common::kContainerFiles, field + ";"));
        ASSERT_EQ(sendRescan(host::VER_PLATFORM_WIN32_WINDOWS, status, 0, !field.empty()), host::ERROR_SUCCESS);
    }
    bool handled(const std::string& logText) {
        return waitFor([&] { return service.log().find(logText) != std::string::npos; });
    }
};

TEST(MediaFiles, InsertEjectAndMediaChangeFollowTheDrive) {
    ASSERT_TRUE(fuseUsable()) << kNoFuse;
    const auto first = makeIso("FIRST_DISC", true, 3u << 20);
    const auto second = makeIso("SECOND_RR", false, 200000);
    writeContainer(first, "MIXED.TWK");
    writeContainer(second, "SECOND.TWK");
    writeContainer(first, "AUDIO.TWK", true);
    Drive drive;
    ASSERT_TRUE(drive.start()) << drive.service.log();
    EXPECT_TRUE(fs::is_directory(drive.folder));
    EXPECT_FALSE(host::isMountPoint(drive.folder));

    // Insert: the Joliet names and every file's bytes, as iso-info / iso-read give them.
    drive.insert("C:\\IMAGES\\MIXED.TWK");
    ASSERT_TRUE(waitFor([&] { return host::isMountPoint(drive.folder); })) << drive.service.log();
    expectSameFiles(first, drive.folder);
    EXPECT_EQ(ts::readFile(drive.folder / ".windows-label"), "FIRST_DISC\n");
    EXPECT_EQ(ts::readFile(drive.folder / ".windows-serial").size(), 9u);
    auto listed = ts::runProgram("solhost", {"drive", "list"});
    EXPECT_NE(listed.out.find("files at " + drive.folder.string()), std::string::npos) << listed.out;

    // 16 readers of the large file at once, each from its own starting point.
    const auto big = drive.folder / "BIG" / "Movie Clip.bin";
    const std::string bigBytes = pattern(3u << 20, 11);
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int r = 0; r < 16; ++r) {
        readers.emplace_back([&, r] {
            const int fd = ::open(big.c_str(), O_RDONLY);
            std::string chunk(48 * 1024 + 7, '\0');
            for (std::size_t k = 0; k < 64; ++k) {
                const std::size_t offset = (static_cast<std::size_t>(r) * 196613 + k * 50321) % bigBytes.size();
                const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(offset));
                const std::size_t want = std::min(chunk.size(), bigBytes.size() - offset);
                if (n != static_cast<ssize_t>(want) || chunk.compare(0, want, bigBytes, offset, want) != 0) ++wrong;
            }
            ::close(fd);
        });
    }
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);

    // Eject with a file open: the folder empties, the descriptor reads EIO
    // (also where its pages were read before).
    const int open = ::open(big.c_str(), O_RDONLY);
    ASSERT_GE(open, 0);
    char byte = 0;
    ASSERT_EQ(::pread(open, &byte, 1, 0), 1);
    drive.insert("");
    ASSERT_TRUE(waitFor([&] { return !host::isMountPoint(drive.folder); })) << drive.service.log();
    EXPECT_TRUE(fs::is_empty(drive.folder));
    for (off_t offset : {off_t{0}, off_t{(3 << 20) - 4096}}) {
        errno = 0;
        EXPECT_EQ(::pread(open, &byte, 1, offset), -1) << "offset " << offset;
        EXPECT_EQ(errno, EIO) << "offset " << offset;
    }

    // Another disc (Rock Ridge names, no Joliet) while the old file is still open.
    drive.insert("C:\\IMAGES\\SECOND.TWK");
    ASSERT_TRUE(waitFor([&] { return host::isMountPoint(drive.folder); })) << drive.service.log();
    expectSameFiles(second, drive.folder);
    errno = 0;
    EXPECT_EQ(::pread(open, &byte, 1, 4096), -1);
    EXPECT_EQ(errno, EIO);
    ::close(open);

    // A disc without a data track: the folder stays empty.
    drive.insert("C:\\IMAGES\\AUDIO.TWK");
    ASSERT_TRUE(drive.handled("drive E: no data track")) << drive.service.log();
    EXPECT_FALSE(host::isMountPoint(drive.folder));
    EXPECT_TRUE(fs::is_empty(drive.folder));

    // Media change straight from one data disc to another.
    drive.insert("C:\\IMAGES\\MIXED.TWK");
    ASSERT_TRUE(waitFor([&] { return host::isMountPoint(drive.folder); })) << drive.service.log();
    drive.insert("C:\\IMAGES\\SECOND.TWK");
    // While the first disc is taken out its files answer EIO: poll without throwing.
    std::error_code ec;
    ASSERT_TRUE(waitFor([&] { return fs::exists(drive.folder / "Mixed Case Long Name.txt", ec) &&
                                     ts::readFile(drive.folder / "README.TXT").find("SECOND_RR") != std::string::npos; }))
        << drive.service.log();

    // A stop unmounts.
    EXPECT_EQ(drive.service.stop(), 0) << drive.service.log();
    EXPECT_FALSE(host::isMountPoint(drive.folder));
}

// A file held open in a disc's folder keeps that folder's file system alive
// after the service restarts (a lazy unmount); when it is let go, the old
// disc goes too, which must not touch what the earlier boot owned.
TEST(MediaFiles, AFileHeldOpenAcrossARestartIsLetGoSafely) {
    ASSERT_TRUE(fuseUsable()) << kNoFuse;
    const auto iso = makeIso("HELD_DISC", true, 1u << 20);
    writeContainer(iso, "HELD.TWK");
    Drive drive;
    ASSERT_TRUE(drive.start()) << drive.service.log();
    drive.insert("C:\\IMAGES\\HELD.TWK");
    ASSERT_TRUE(waitFor([&] { return host::isMountPoint(drive.folder); })) << drive.service.log();
    const int held = ::open((drive.folder / "BIG" / "Movie Clip.bin").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    char byte = 0;
    ASSERT_EQ(::pread(held, &byte, 1, 0), 1);

    ASSERT_EQ(::kill(drive.service.pid(), SIGHUP), 0);
    ASSERT_TRUE(drive.handled("restarting")) << drive.service.log();
    ASSERT_TRUE(waitFor([&] { return host::isMountPoint(drive.folder); })) << drive.service.log();
    ::close(held);  // the old boot's file system and disc end now

    // The service goes on serving: the disc's files again after an eject and insert.
    drive.insert("");
    ASSERT_TRUE(waitFor([&] { return !host::isMountPoint(drive.folder); })) << drive.service.log();
    drive.insert("C:\\IMAGES\\HELD.TWK");
    ASSERT_TRUE(waitFor([&] { return host::isMountPoint(drive.folder); })) << drive.service.log();
    expectSameFiles(iso, drive.folder);
    EXPECT_EQ(drive.service.stop(), 0) << drive.service.log();
    EXPECT_EQ(drive.service.log().find("AddressSanitizer"), std::string::npos) << drive.service.log();
}

// A service killed with a disc's files mounted leaves a dead mount behind;
// the next service clears it (for an ordinary account through fusermount3)
// and shows the disc there again.
TEST(MediaFiles, TheMountOfAKilledServiceIsClearedByTheNext) {
    ASSERT_TRUE(fuseUsable()) << kNoFuse;
    const auto iso = makeIso("STALE_DISC", true, 100000);
    writeContainer(iso, "STALE.TWK");
    Drive drive;
    ASSERT_TRUE(drive.start()) << drive.service.log();
    drive.insert("C:\\IMAGES\\STALE.TWK");
    ASSERT_TRUE(waitFor([&] { return host::isMountPoint(drive.folder); })) << drive.service.log();
    ASSERT_EQ(::kill(drive.service.pid(), SIGKILL), 0);
    EXPECT_EQ(drive.service.stop(), 128 + SIGKILL);
    // The dead mount: still there, its files gone (ENOTCONN).
    EXPECT_TRUE(host::isMountPoint(drive.folder));
    errno = 0;
    EXPECT_EQ(::open((drive.folder / "README.TXT").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENOTCONN);

    ASSERT_TRUE(drive.service.start()) << drive.service.log();
    std::error_code ec;
    ASSERT_TRUE(waitFor([&] { return fs::exists(drive.folder / "README.TXT", ec); })) << drive.service.log();
    expectSameFiles(iso, drive.folder);
    EXPECT_EQ(drive.service.stop(), 0) << drive.service.log();
    EXPECT_FALSE(host::isMountPoint(drive.folder));
}

// soldrive in a mount namespace without /dev/fuse: it says so once, and the
// drive still presents its disc over NBD.
TEST(MediaFiles, WithoutFuseTheServiceSaysSoOnceAndTheDrivesWorkAsBefore) {
    ASSERT_EQ(::access("/usr/bin/unshare", X_OK), 0) << "unshare (util-linux) is missing";
    const auto iso = makeIso("NO_FUSE", true, 100000);
    writeContainer(iso, "MIXED.TWK");
    installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 1, {"EE"});
    const auto log = ts::scratch() / "soldrive.log";
    std::vector<std::string> args{"/usr/bin/unshare", "-m", "--propagation", "private", "sh", "-c",
                                  "mount -t tmpfs none /dev && exec \"$0\" --foreground --exit-with-parent",
                                  ts::binPath("soldrive").string()};
    if (::geteuid() != 0) args.insert(args.begin() + 1, "-r");  // an ordinary account mounts in a user namespace
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto logText = [&] { return ts::readFile(log); };
    const auto count = [&](const std::string& text) {
        const std::string all = logText();
        int n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(waitFor([] { return common::queryService().has_value(); })) << logText();
    const auto status = *common::queryService();
    for (const char* field : {"C:\\IMAGES\\MIXED.TWK;", ";", "C:\\IMAGES\\MIXED.TWK;"}) {
        ASSERT_TRUE(common::writeProductString(common::kContainerFiles, field));
        ASSERT_EQ(sendRescan(host::VER_PLATFORM_WIN32_WINDOWS, status, 0, true), host::ERROR_SUCCESS);
    }
    ASSERT_TRUE(waitFor([&] { return count("drive E: presents") == 2 && count("FUSE is not available") > 0; }))
        << logText();
    auto size = ts::runCommand({"nbdinfo", "--size", common::nbdUri('E')});
    EXPECT_EQ(size.out, std::to_string(fs::file_size(iso) + 300 * 2048) + "\n") << size.err;  // data and audio track
    EXPECT_EQ(count("FUSE is not available"), 1) << logText();
    EXPECT_FALSE(host::isMountPoint(host::mediaPath('E')));
    ::kill(pid, SIGTERM);
    int exitStatus = 0;
    ::waitpid(pid, &exitStatus, 0);
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << logText();
}

// A hostile disc: Rock Ridge links out of the disc, into the host's /etc,
// and a host root made under umask 000 by the programs themselves. No host
// file is reachable through the disc, and nothing is writable by others.
TEST(MediaFiles, AHostileDiscReachesNoHostFileAndNothingIsWritableByOthers) {
    ASSERT_TRUE(fuseUsable()) << kNoFuse;
    const auto tree = ts::scratch() / "hostile-tree";
    ts::writeFile(tree / "README.TXT", "Solvane hostile disc\n");
    fs::create_symlink("/etc/hostname", tree / "abs_link");
    fs::create_symlink("../../../../../../etc/hostname", tree / "rel");
    fs::create_symlink("/", tree / "host_root");
    fs::create_symlink("README.TXT", tree / "inside");
    const auto iso = ts::scratch() / "hostile.iso";
    auto made = ts::runCommand({"xorriso", "-as", "mkisofs", "-quiet", "-R", "-V", "HOSTILE", "-o", iso.string(),
                                tree.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // The programs started under umask 000 (solhost init, the drive
    // service) inherit it; this process's own writes are made under its own.
    const mode_t saved = ::umask(0);
    auto init = ts::runProgram("solhost", {"init"});
    ::umask(saved);
    ASSERT_EQ(init.exitCode, 0) << init.err;
    writeContainer(iso, "HOSTILE.TWK");
    Drive drive;
    installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 1, {"EE"});
    ::umask(0);
    const bool started = drive.service.start();
    ::umask(saved);
    ASSERT_TRUE(started) << drive.service.log();
    drive.status = *common::queryService();
    drive.insert("C:\\IMAGES\\HOSTILE.TWK");
    ASSERT_TRUE(waitFor([&] { return host::isMountPoint(drive.folder); })) << drive.service.log();

    EXPECT_EQ(folderListing(drive.folder), isoListing(iso));
    EXPECT_EQ(ts::readFile(drive.folder / "inside"), "Solvane hostile disc\n");
    for (const char* name : {"abs_link", "rel", "host_root"}) {
        std::error_code ec;
        EXPECT_FALSE(fs::exists(fs::symlink_status(drive.folder / name, ec))) << name;
    }
    for (const auto& item : fs::recursive_directory_iterator(drive.folder))
        EXPECT_FALSE(item.is_symlink()) << item.path();

    // Everything the programs made under the root, but the disc's read-only
    // files, is the owner's to write alone.
    std::vector<std::string> writable;
    const auto root = host::rootPath();
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == drive.folder) it.disable_recursion_pending();
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 022))
            writable.push_back(it->path().string());
    }
    EXPECT_TRUE(writable.empty()) << writable.front();
    EXPECT_EQ(drive.service.stop(), 0) << drive.service.log();
}

// Wine's program, not ours: found where Debian's wine64 puts it.
std::string wineProgram() {
    for (const char* path : {"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

// A Windows program under Wine, in a prefix linked by `solhost wine`, reads
// the inserted disc as drive E, label included.
TEST(MediaFiles, WineProgramsReadTheDiscAsDriveE) {
    ASSERT_TRUE(fuseUsable()) << kNoFuse;
    const std::string wine = wineProgram();
    ASSERT_FALSE(wine.empty()) << "Wine is not installed: run scripts/setup";
    const auto iso = makeIso("WINE_DISC", true, 100000);
    writeContainer(iso, "MIXED.TWK");
    Drive drive;
    ASSERT_TRUE(drive.start()) << drive.service.log();
    drive.insert("C:\\IMAGES\\MIXED.TWK");
    ASSERT_TRUE(waitFor([&] { return host::isMountPoint(drive.folder); })) << drive.service.log();

    const auto prefix = ts::scratch() / "wineprefix";
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    const std::string wineserver = fs::path(wine).parent_path() / "wineserver";
    auto boot = ts::runCommand({wine, "wineboot", "-i"});
    ts::runCommand({wineserver, "-w"});  // the prefix is complete once its first server has ended
    ASSERT_TRUE(fs::is_directory(prefix / "dosdevices")) << boot.err;
    auto linked = ts::runProgram("solhost", {"wine", prefix.string()});
    EXPECT_EQ(linked.exitCode, 0) << linked.err;
    auto dir = ts::runCommand({wine, "cmd", "/c", "dir", "E:\\"});
    auto vol = ts::runCommand({wine, "cmd", "/c", "vol", "E:"});
    auto type = ts::runCommand({wine, "cmd", "/c", "type", "E:\\Setup Files\\..\\README.TXT"});
    auto disks = ts::runCommand({wine, "wmic", "logicaldisk", "get", "name,drivetype"});
    ts::runCommand({wineserver, "-k"});
    auto removed = ts::runProgram("solhost", {"wine", prefix.string(), "--remove"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    auto typeAfter = ts::runCommand({wine, "reg", "query", "HKLM\\Software\\Wine\\Drives", "/v", "e:"});
    ts::runCommand({wineserver, "-k"});
    ::unsetenv("WINEPREFIX");
    EXPECT_EQ(linked.out.find("e::"), std::string::npos) << linked.out;
    EXPECT_FALSE(fs::exists(prefix / "dosdevices" / "e::"));  // no device link Wine cannot open
    EXPECT_FALSE(fs::is_symlink(prefix / "dosdevices" / "e:"));
    EXPECT_NE(typeAfter.exitCode, 0) << "the drive type outlived --remove: " << typeAfter.out;
    // wmic answers in UTF-16: its text with the zero bytes taken out. Type 5 is a CD-ROM drive.
    std::string table;
    for (char c : disks.out)
        if (c != '\0') table += c;
    EXPECT_TRUE(std::regex_search(table, std::regex(R"((^|\n)\s*5\s+E:)"))) << table << disks.err;
    for (const char* name : {"README.TXT", "Mixed Case Long Name.txt", "Setup Files", "BIG"})
        EXPECT_NE(dir.out.find(name), std::string::npos) << name << " in\n" << dir.out << dir.err;
    EXPECT_EQ(dir.out.find(".windows-label"), std::string::npos) << dir.out;
    EXPECT_NE(vol.out.find("Volume in drive E is WINE_DISC"), std::string::npos) << vol.out << vol.err;
    EXPECT_NE(vol.out.find("Volume Serial Number is "), std::string::npos) << vol.out << vol.err;
    EXPECT_EQ(vol.out.find("Invalid function"), std::string::npos) << vol.out;
    EXPECT_EQ(dir.out.find("Invalid function"), std::string::npos) << dir.out;
    EXPECT_NE(type.out.find("Solvane test disc WINE_DISC"), std::string::npos) << type.out << type.err;
}

}  // namespace
}  // namespace driver
