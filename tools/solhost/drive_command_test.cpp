// solhost drive / system, run as a user runs them, checked through the host API.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/driver_requests.h"
#include "host/drives/cd_drive_device.h"
#include "host/drives/device.h"
#include "host/drives/drives.h"
#include "host/drives/iso9660.h"
#include "host/registry/system.h"
#include "tests/disc_container.h"
#include "tests/service_process.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::runProgram;

// Wraps an ISO image into raw Mode 1 sectors (sync, header, data; EDC/ECC left zero).
std::string rawMode1(const std::string& iso) {
    // Each 2048-byte block of the ISO becomes one 2352-byte sector, so sector n holds ISO bytes n
    // × 2048 on.
    std::string raw;
    for (std::size_t lba = 0; lba * 2048 < iso.size(); ++lba) {
        std::string sector(2352, '\0');
        // These bytes form the sync field: byte 0 is zero, bytes 1 to 10 are 0xFF, and byte 11 is
        // zero.
        for (int i = 1; i <= 10; ++i) sector[i] = '\xFF';
        // The header address counts the 150 frames before LBA 0.
        std::size_t address = lba + 150;
        // Minutes, seconds and frames are each written as BCD, tens in the high nibble and units
        // in the low nibble. For example, LBA 16 gives 166 frames, which becomes 0x00, 0x02, 0x16.
        sector[12] = static_cast<char>(address / 4500 / 10 * 16 + address / 4500 % 10);
        sector[13] = static_cast<char>(address / 75 % 60 / 10 * 16 + address / 75 % 60 % 10);
        sector[14] = static_cast<char>(address % 75 / 10 * 16 + address % 75 % 10);
        // Mode 1 places the user data at byte 16, after the 12-byte sync and the 4-byte header.
        sector[15] = 1;
        sector.replace(16, 2048, iso.substr(lba * 2048, 2048));
        raw += sector;
    }
    return raw;
}

// A cue/bin disc whose data track is an ISO 9660 image labelled `label`.
fs::path makeDisc(const std::string& label, const char* mode) {
    // Each label gets its own folder, and callers use the folder name as the expected label.
    auto dir = testsupport::scratch() / label;
    testsupport::writeFile(dir / "tree" / "SETUP.EXE", "MZ");
    auto iso = dir / "disc.iso";
    // xorriso in mkisofs mode builds the ISO from a tree holding one SETUP.EXE, with `label` as
    // the volume ID.
    auto made = testsupport::runCommand({"xorriso", "-as", "mkisofs", "-quiet", "-V", label, "-o", iso.string(),
                                         (dir / "tree").string()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    std::string bytes = testsupport::readFile(iso);
    // The .bin file is written as "Disc.Bin" while the cue names "DISC.BIN". The adds that must
    // succeed therefore depend on the image being found despite the difference in case.
    testsupport::writeFile(dir / "Disc.Bin", std::string(mode) == "MODE1/2352" ? rawMode1(bytes) : bytes);
    // MODE1/2048 keeps the plain ISO bytes, while MODE1/2352 gets the raw sectors built above. In
    // both cases the single track starts at 00:00:00.
    testsupport::writeFile(dir / "disc.cue", "FILE \"DISC.BIN\" BINARY\n  TRACK 01 " + std::string(mode) +
                                                 "\n    INDEX 01 00:00:00\n");
    return dir / "disc.cue";
}

std::string labelOf(const char* root) {
    // If GetVolumeInformation fails, "<error>" is returned, so a failed EXPECT shows the failure
    // instead of an empty label.
    char label[64] = {};
    char fsName[16] = {};
    if (!host::GetVolumeInformation(root, label, sizeof label, nullptr, nullptr, nullptr, fsName, sizeof fsName))
        return "<error>";
    return label;
}

TEST(SolhostDrive, CdromImageGivesACdDriveWithTheDiscsLabel) {
    for (const char* mode : {"MODE1/2048", "MODE1/2352"}) {
        // In "MODE1/2048", characters 6 and 7 are '2' and '0', giving GAMES_2048. "MODE1/2352"
        // gives GAMES_2352. Each mode thus gets its own folder and label.
        auto cue = makeDisc(std::string("GAMES_") + (mode[6] == '2' && mode[7] == '0' ? "2048" : "2352"), mode);
        auto added = runProgram("solhost", {"drive", "add", "G:", "--cdrom", cue.string()});
        ASSERT_EQ(added.exitCode, 0) << added.err;
        EXPECT_EQ(host::GetDriveType("G:\\"), host::DRIVE_CDROM);
        EXPECT_EQ(labelOf("G:\\"), cue.parent_path().filename().string()) << mode;
        // freeClusters starts at 1, so reading 0 afterwards proves the call wrote it: a CD drive
        // reports no free space.
        host::DWORD spc = 0, bps = 0, freeClusters = 1, total = 0;
        ASSERT_TRUE(host::GetDiskFreeSpace("G:\\", &spc, &bps, &freeClusters, &total));
        // A raw 2352-byte image still reports 2048 bytes per sector, because only the user data is
        // exposed.
        EXPECT_EQ(bps, 2048u);
        EXPECT_EQ(freeClusters, 0u);
        EXPECT_GT(total, 16u);
        auto listed = runProgram("solhost", {"drive", "list"});
        EXPECT_NE(listed.out.find("G:  cdrom"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find(cue.parent_path().filename().string()), std::string::npos) << listed.out;
        // Removing with the lower-case "g:" checks that parseLetter folds the case.
        ASSERT_EQ(runProgram("solhost", {"drive", "remove", "g:"}).exitCode, 0);
        EXPECT_EQ(host::GetDriveType("G:\\"), host::DRIVE_NO_ROOT_DIR);
    }
}

TEST(SolhostDrive, FolderDriveWithTypeAndLabel) {
    auto dir = testsupport::scratch() / "share";
    fs::create_directories(dir);
    auto added = runProgram("solhost", {"drive", "add", "N:", "--dir", dir.string(), "--type", "remote", "--label",
                                        "TEAM"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(host::GetDriveType("N:\\"), host::DRIVE_REMOTE);
    EXPECT_EQ(labelOf("N:\\"), "TEAM");
    EXPECT_EQ(host::Drives::folder('N'), dir);
}

TEST(SolhostDrive, BadRequestsSayWhatFailedAndAttachNothing) {
    auto dir = testsupport::scratch();
    testsupport::writeFile(dir / "bad.cue", "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Usage errors found before the drive map is read exit with 2. Failures when checking the
    // disc, the folder or an existing letter exit with 1.
    const Case cases[] = {
        {{"drive", "add", "H:", "--cdrom", (dir / "bad.cue").string()}, 1, "bad.cue:3: INDEX time '00:00:75'"},
        {{"drive", "add", "H:", "--cdrom", (dir / "none.cue").string()}, 1, "none.cue"},
        {{"drive", "add", "H:", "--dir", (dir / "missing").string()}, 1, "missing"},
        {{"drive", "add", "1:", "--dir", dir.string()}, 2, "'1:' is not a drive letter"},
        {{"drive", "add", "H:", "--dir", dir.string(), "--type", "tape"}, 2, "unknown drive type 'tape'"},
        {{"drive", "add", "H:"}, 2, "exactly one of --dir and --cdrom"},
        {{"drive", "add", "C:", "--dir", dir.string()}, 1, "drive C: already exists"},
        {{"drive", "remove", "Q:"}, 1, "there is no drive Q:"},
        {{"system", "98"}, 2, "unknown system kind '98'"},
    };
    for (const auto& c : cases) {
        auto run = runProgram("solhost", c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Bit 2 is C: and bit 25 is Z:. Only these two remaining shows that no failed add left a drive
    // behind.
    EXPECT_EQ(host::GetLogicalDrives(), (1u << 2) | (1u << 25));  // still only C: and Z:
    // Each verb's --help prints its usage on stdout with exit 0.
    for (const char* verb : {"drive", "system"}) {
        auto help = runProgram("solhost", {verb, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.out.find("Usage: solhost " + std::string(verb)), std::string::npos);
    }
}

TEST(SolhostSystem, SwitchesTheKindGetVersionExReports) {
    // Before any switch, the root reports NT 4.0.
    host::OSVERSIONINFO info;
    ASSERT_TRUE(host::GetVersionEx(&info));
    EXPECT_EQ(info.dwPlatformId, host::VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 4u);
    auto run = runProgram("solhost", {"system", "95"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Platform 1 is VER_PLATFORM_WIN32_WINDOWS, which is checked through GetVersionEx right after.
    EXPECT_EQ(run.out, "95 (Windows 95 4.0, platform 1)\n");
    ASSERT_TRUE(host::GetVersionEx(&info));
    EXPECT_EQ(info.dwPlatformId, host::VER_PLATFORM_WIN32_WINDOWS);
    // The kind is matched without regard to case, so "NT" switches back.
    EXPECT_EQ(runProgram("solhost", {"system", "NT"}).exitCode, 0);
    EXPECT_EQ(host::System::kind(), host::VER_PLATFORM_WIN32_NT);
    // With no argument, the verb prints the current kind in the same format.
    EXPECT_EQ(runProgram("solhost", {"system"}).out, "nt (Windows NT 4.0, platform 2)\n");
}

TEST(SolhostDrive, DosDeviceDefinitionsAreSeenByAnotherProcess) {
    // H: is defined in this test process. A separate solhost process then lists it as a cdrom with
    // that raw target, so the definition must be stored where other processes read it.
    ASSERT_TRUE(host::DefineDosDevice(host::DDD_RAW_TARGET_PATH, "H:", "\\Device\\Solvane0"));
    auto listed = runProgram("solhost", {"drive", "list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("H:  cdrom      \\Device\\Solvane0"), std::string::npos) << listed.out;
}

// A source CD drive attached while the drive service runs is served at once
// (NT: its \\.\J: device; 95: the builder's CD requests), and a removed one
// is no longer served.
TEST(SolhostDrive, ADriveAddedWhileTheServiceRunsIsServedAtOnce) {
    // The same check runs for both system kinds, each with a fresh init and its own service
    // process.
    for (const char* kind : {"95", "nt"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(runProgram("solhost", {"init", "--system", kind}).exitCode, 0);
        testsupport::ServiceProcess service;
        ASSERT_TRUE(service.start());
        const auto cue = makeDisc(std::string("LATE_") + kind, "MODE1/2048");
        auto added = runProgram("solhost", {"drive", "add", "J:", "--cdrom", cue.string()});
        ASSERT_EQ(added.exitCode, 0) << added.err;
        // Empty stderr means followDriveMap found the running service and the service took the
        // change.
        EXPECT_EQ(added.err, "");
        const bool nt = std::string(kind) == "nt";
        auto served = [&] {
            // NT reads sector 16 through "\\.\J:". Bytes 1 to 5 of an ISO 9660 volume descriptor
            // are "CD001".
            if (nt) {
                host::HANDLE h = host::CreateFile("\\\\.\\J:", host::GENERIC_READ, host::FILE_SHARE_READ, nullptr,
                                                  host::OPEN_EXISTING, 0, nullptr);
                if (h == host::INVALID_HANDLE_VALUE) return std::string("no device");
                std::string sector(2048, '\0');
                host::DWORD got = 0;
                const bool ok = host::cd::ReadFileAt(h, 16 * 2048, sector.data(), 2048, &got);
                host::CloseHandle(h);
                return ok && got == 2048 ? sector.substr(1, 5) : std::string("read failed");
            }
            // On 95, the disc-info request for J: goes to the 95 device. Success is mapped to
            // "CD001" so both kinds compare the same way.
            host::HANDLE h = host::CreateFile(common::kWin95Device, host::GENERIC_READ, host::FILE_SHARE_READ, nullptr,
                                              host::OPEN_EXISTING, 0, nullptr);
            if (h == host::INVALID_HANDLE_VALUE) return std::string("no device");
            // Drives are passed as an index from A, so J: is 9.
            const auto request = common::encodeCdInfoRequest({'J' - 'A', common::CD_INFO_DISC});
            std::string out(24, '\0');
            host::DWORD got = 0;
            const bool ok = host::DeviceIoControl(h, common::IOCTL_SOLMOUNT_CD_INFO, request.data(),
                                                  static_cast<host::DWORD>(request.size()), out.data(), 24, &got,
                                                  nullptr);
            host::CloseHandle(h);
            return ok ? std::string("CD001") : "error " + std::to_string(host::GetLastError());
        };
        EXPECT_EQ(served(), "CD001");
        ASSERT_EQ(runProgram("solhost", {"drive", "remove", "J:"}).exitCode, 0);
        // After the remove, neither path may serve J:'s disc any more.
        EXPECT_NE(served(), "CD001");
    }
}

// A virtual drive of the drive service shows the label of the disc in it,
// read through the drive's device (no mounted folder needed), as an
// image-backed CD drive does; an empty drive is not ready, a disc without a
// data track has no volume.
TEST(SolhostDrive, VirtualDrivesShowTheLabelOfTheirDisc) {
    const auto iso = makeDisc("VIRTUAL_DISC", "MODE1/2048").parent_path() / "disc.iso";
    testsupport::writeContainer(iso, "MIXED.TWK");
    testsupport::writeContainer(iso, "MUSIC.TWK", true);
    std::string why;
    // The expected serial number comes straight from the ISO file. The reader callback fetches
    // sector `lba` at byte lba × 2048.
    const auto expected = host::iso9660::readPrimaryVolume(
        [&](std::uint32_t lba, unsigned char* out) {
            const std::string bytes = testsupport::readFile(iso).substr(std::size_t{lba} * 2048, 2048);
            std::copy(bytes.begin(), bytes.end(), out);
            // A sector past the end of the file comes back short, so the callback reports a
            // failure for it.
            return bytes.size() == 2048;
        },
        &why);
    ASSERT_TRUE(expected) << why;
    struct Case {
        const char* container;  // inserted into E:, or nullptr for an empty drive
        host::LONG error;
        const char* listed;  // the end of E:'s line in `solhost drive list`
    };
    // The cases are a disc with a data track, an empty drive, and a disc with only audio. Each
    // case gives the expected volume error and the expected end of E:'s list line.
    const Case cases[] = {
        {"C:\\IMAGES\\MIXED.TWK", host::ERROR_SUCCESS, "VIRTUAL_DISC"},
        {nullptr, host::ERROR_NOT_READY, "(no disc)"},
        {"C:\\IMAGES\\MUSIC.TWK", host::ERROR_UNRECOGNIZED_VOLUME, "(Audio CD, 1 track)"},
    };
    for (const char* kind : {"95", "nt"}) {
        // init sets up two virtual drives for the chosen kind before the service is started, so E:
        // exists when it runs.
        ASSERT_EQ(runProgram("solhost", {"init", "--drives", "2", "--system", kind}).exitCode, 0);
        testsupport::ServiceProcess service;
        ASSERT_TRUE(service.start());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind) + " " + (c.container ? c.container : "no disc"));
            if (c.container) {
                auto inserted = runProgram("solmount", {c.container, "/D:E", "/V"});
                ASSERT_EQ(inserted.exitCode, 0) << inserted.err;
            }
            host::LONG error = host::ERROR_SUCCESS;
            const auto label = host::Drives::volumeLabel('E', &error);
            EXPECT_EQ(error, c.error);
            char name[64] = {};
            char fsName[16] = {};
            host::DWORD serial = 0;
            const bool ok = host::GetVolumeInformation("E:\\", name, sizeof name, &serial, nullptr, nullptr, fsName,
                                                       sizeof fsName);
            // On success the label, the serial number and the "CDFS" file system must all match.
            // Otherwise GetVolumeInformation must fail with the same error that volumeLabel gave.
            if (c.error == host::ERROR_SUCCESS) {
                EXPECT_EQ(label.value_or("<none>"), "VIRTUAL_DISC");
                ASSERT_TRUE(ok) << host::GetLastError();
                EXPECT_EQ(std::string(name), "VIRTUAL_DISC");
                EXPECT_EQ(serial, expected->serialNumber);
                EXPECT_EQ(std::string(fsName), "CDFS");
            } else {
                EXPECT_FALSE(label);
                EXPECT_FALSE(ok);
                EXPECT_EQ(host::GetLastError(), static_cast<host::DWORD>(c.error));
            }
            const auto listed = runProgram("solhost", {"drive", "list"}).out;
            const auto line = listed.find("\nE:  cdrom");
            ASSERT_NE(line, std::string::npos) << listed;
            // The line runs from just after the found newline to the next one, without its line
            // end.
            const std::string text = listed.substr(line + 1, listed.find('\n', line + 1) - line - 1);
            EXPECT_TRUE(text.ends_with(std::string("  ") + c.listed)) << text;
            if (c.container) {
                // Ejecting the disc leaves E: empty for the next case.
                auto ejected = runProgram("solmount", {"/E", "/D:E"});
                ASSERT_EQ(ejected.exitCode, 0) << ejected.err;
            }
        }
    }
}

// The line of `solhost drive list` for drive `letter` (without its end of line).
std::string listedLine(char letter) {
    const auto listed = runProgram("solhost", {"drive", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // The search includes the newline before the letter, so a match starts at the beginning of a
    // line.
    const auto line = listed.out.find(std::string("\n") + letter + ":  cdrom");
    // When the line is missing, the whole listing is returned so the failed expectation shows it.
    if (line == std::string::npos) return "<no line for " + std::string(1, letter) + ": in>\n" + listed.out;
    return listed.out.substr(line + 1, listed.out.find('\n', line + 1) - line - 1);
}

// Discs as mkdisc writes them, attached as source drives, and the images
// solbuild makes of them, inserted into a virtual drive: an audio-only disc
// is named as one with its track count; a mixed disc's image, whose table of
// contents starts the data track at 16 (the disc's system area is not
// stored), and a CD-Extra disc, whose volume lies 16 sectors into its second
// session, show their data track's label -- in the list and to programs.
TEST(SolhostDrive, AudioDiscsAreNamedAndDataTrackLabelsAreFoundWhereverTheTrackStarts) {
    const auto discs = testsupport::scratch() / "discs";
    fs::create_directories(discs);
    struct Disc {
        const char* kind;
        char source;          // its source drive
        const char* image;    // the image solbuild makes of it
        const char* listed;   // the end of both drives' lines
    };
    const Disc cases[] = {
        {"mixed", 'G', "MIXED", "MIXED_DISC"},
        {"audio", 'H', "MUSIC", "(Audio CD, 3 tracks)"},
        {"cd-extra", 'I', "EXTRA", "EXTRA_DISC"},
    };
    for (const Disc& d : cases) {
        const auto cue = discs / (std::string(d.kind) + ".cue");
        // Three one-second audio tracks keep the discs small. The audio-only disc therefore lists
        // as 3 tracks.
        std::vector<std::string> args{"-k", d.kind, "-o", cue.string(), "--audio-tracks", "3", "--track-seconds", "1"};
        // A label is passed only to kinds that have a data track. An expected text starting with
        // '(' marks the audio-only disc.
        if (d.listed[0] != '(') args.insert(args.end(), {"--label", d.listed});
        auto made = runProgram("mkdisc", args);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        auto added = runProgram("solhost", {"drive", "add", std::string(1, d.source) + ":", "--cdrom", cue.string()});
        ASSERT_EQ(added.exitCode, 0) << added.err;
    }
    for (const char* kind : {"95", "nt"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(runProgram("solhost", {"init", "--drives", "2", "--system", kind}).exitCode, 0);
        testsupport::ServiceProcess service;
        ASSERT_TRUE(service.start());
        for (const Disc& d : cases) {
            SCOPED_TRACE(d.kind);
            const std::string image = std::string("C:\\IMAGES\\") + d.image;
            // solbuild runs only while the .TWK file is missing from the root's C:\IMAGES. A later
            // pass whose root still holds the file reuses it.
            if (!fs::exists(testsupport::root() / "drive_c" / "IMAGES" / (std::string(d.image) + ".TWK"))) {
                auto built = runProgram("solbuild", {"--batch", "--no-summary", "--no-log", "--job",
                                                     std::string(1, d.source) + ":", image, "--no-make-folder",
                                                     "--accept-xa"});
                ASSERT_EQ(built.exitCode, 0) << built.err;
            }
            // The source drive's line and, after insertion, the virtual drive's line must end with
            // the same text.
            EXPECT_TRUE(listedLine(d.source).ends_with(std::string("  ") + d.listed)) << listedLine(d.source);
            auto inserted = runProgram("solmount", {image + ".TWK", "/D:E", "/V"});
            ASSERT_EQ(inserted.exitCode, 0) << inserted.err;
            EXPECT_TRUE(listedLine('E').ends_with(std::string("  ") + d.listed)) << listedLine('E');
            char name[64] = {};
            const bool labelled = host::GetVolumeInformation("E:\\", name, sizeof name, nullptr, nullptr, nullptr,
                                                             nullptr, 0);
            // A disc with audio only must have no volume. The other discs must show their data
            // track's label.
            EXPECT_EQ(labelled ? std::string(name) : "<no volume>", d.listed[0] == '(' ? "<no volume>" : d.listed);
        }
    }
}

// Settings that only a restart of the drive service brings into effect say
// how to restart it when a service is running.
TEST(SolhostDrive, SettingsForTheNextBootNameSolhostRebootWhileTheServiceRuns) {
    ASSERT_EQ(runProgram("solhost", {"init", "--system", "nt"}).exitCode, 0);
    // With no service running, a setting for the next boot must not mention a reboot.
    auto quiet = runProgram("solhost", {"init", "--drives", "3"});
    EXPECT_EQ((quiet.out + quiet.err).find("solhost reboot"), std::string::npos) << "no service, nothing to restart";
    testsupport::ServiceProcess service;
    ASSERT_TRUE(service.start());
    // Once a service runs, each of these settings must name "run 'solhost reboot'".
    for (const auto& args : std::vector<std::vector<std::string>>{{"init", "--drives", "4"}, {"system", "95"}}) {
        auto run = runProgram("solhost", args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE((run.out + run.err).find("run 'solhost reboot'"), std::string::npos) << args[0];
    }
}

// `drive open` hands the drive's folder to xdg-open (here a stand-in that
// records its argument); a virtual drive's folder is its media folder.
TEST(SolhostDrive, OpenHandsTheDrivesFolderToXdgOpen) {
    const auto bin = testsupport::scratch() / "bin";
    const auto record = testsupport::scratch() / "opened.txt";
    // The fake xdg-open appends its first argument, one line per call, to the record file.
    testsupport::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // E: is given a raw target, so `drive open` treats it as a virtual drive.
    ASSERT_TRUE(host::DefineDosDevice(host::DDD_RAW_TARGET_PATH, "E:", "\\Device\\SolvaneCd1"));

    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    auto e = runProgram("solhost", {"drive", "open", "e:"});
    auto c = runProgram("solhost", {"drive", "open", "C:"});
    auto missing = runProgram("solhost", {"drive", "open", "Q:"});
    ::setenv("PATH", testsupport::scratch().c_str(), 1);  // no xdg-open at all
    auto noTool = runProgram("solhost", {"drive", "open", "C:"});
    ::setenv("PATH", path.c_str(), 1);

    EXPECT_EQ(e.exitCode, 0) << e.err;
    EXPECT_EQ(c.exitCode, 0) << c.err;
    // e: resolves to the root's media/E folder and C: resolves to drive_c. Q: has no folder and
    // opens nothing.
    const std::string expected = (testsupport::root() / "media" / "E").string() + "\n" +
                                 (testsupport::root() / "drive_c").string() + "\n";
    // The record may still be filling after solhost returns. The loop polls every 20 ms, for at
    // most 3000 polls (60 seconds), until both lines are there.
    for (int i = 0; i < 3000 && testsupport::readFile(record).size() < expected.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string opened = testsupport::readFile(record);
    // Both lines are expected, in either order.
    EXPECT_TRUE(opened == expected || opened == (testsupport::root() / "drive_c").string() + "\n" +
                                               (testsupport::root() / "media" / "E").string() + "\n")
        << opened;
    // A letter with no folder fails with exit 1 and its own message. So does a PATH without
    // xdg-open.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("drive Q: has no folder to open"), std::string::npos) << missing.err;
    EXPECT_EQ(noTool.exitCode, 1);
    EXPECT_NE(noTool.err.find("cannot start xdg-open"), std::string::npos) << noTool.err;
}

}  // namespace
