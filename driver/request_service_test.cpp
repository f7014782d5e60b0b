// Malformed requests to every device of a running service: each fails with
// the right code, touches nothing, and the service keeps serving.

#include <gtest/gtest.h>

#include <cstring>

#include "common/drive_service.h"
#include "driver/drive_requests.h"
#include "driver/service_fixture.h"

namespace driver {
namespace {

namespace ts = testsupport;
using host::DWORD;

// Copies any container of bytes, such as an encoder's array, into a string usable as request
// input.
std::string str(const auto& array) { return std::string(array.begin(), array.end()); }

// One malformed request: `device` picks the device kind, `outSize` is the output capacity offered
// and `expected` is the status it must get.
struct Case {
    const char* what;
    std::string device;  // "solmount", "port", "drive"
    DWORD code;
    std::string input;
    DWORD outSize;
    host::LONG expected;
};

// Builds a well-formed miniport rescan for the given PathId and TargetId, which the cases then
// break one field at a time.
std::string miniport(std::uint8_t path, std::uint8_t target) {
    return str(common::encodeMiniportRescan({path, target, true}));
}

// Each case starts from a buffer the encoders make well-formed and changes one thing (a byte, the
// length or the output size), so its failure can only come from that one check.
std::vector<Case> malformedCases() {
    std::string badHeader = miniport(1, 0);
    badHeader[0] = 27;  // HeaderLength
    std::string badControl = miniport(1, 0);
    badControl[16] = 0x07;  // ControlCode
    // One byte of an otherwise valid sector read is overwritten; the case expects the decoder to
    // reject it.
    std::string badSectorSize = str(common::encodeReadSector({3, 16, 2048, false}));
    badSectorSize[12] = 0x01;
    // One byte of an otherwise valid disc information request is overwritten; the case expects an
    // unknown function.
    std::string badCdFunction = str(common::encodeCdInfoRequest({3, common::CD_INFO_DISC}));
    badCdFunction[4] = 0x0A;
    // Some cases pass every shape check on purpose: "CD info of a drive that is no source CD
    // drive" expects CdRequests' own ERROR_INVALID_DRIVE, "read of an empty drive" reaches the
    // disc lookup and gets ERROR_NOT_READY, and a solmount code sent to a drive falls through to
    // ERROR_INVALID_FUNCTION.
    return {
        {"rescan with input", "solmount", common::IOCTL_SOLMOUNT_RESCAN, "x", 0, host::ERROR_INVALID_PARAMETER},
        {"unknown solmount code", "solmount", 0x00020088, "", 0, host::ERROR_INVALID_FUNCTION},
        {"audio wait, record too small", "solmount", common::IOCTL_SOLMOUNT_WAIT_AUDIO, "", 100,
         host::ERROR_INVALID_PARAMETER},
        {"sector read, 15 bytes", "solmount", common::IOCTL_SOLMOUNT_READ_SECTOR, std::string(15, '\0'), 2048,
         host::ERROR_INVALID_PARAMETER},
        {"sector read, bad size", "solmount", common::IOCTL_SOLMOUNT_READ_SECTOR, badSectorSize, 2352,
         host::ERROR_INVALID_PARAMETER},
        {"sector read, output short", "solmount", common::IOCTL_SOLMOUNT_READ_SECTOR,
         str(common::encodeReadSector({3, 16, 2352, false})), 2048, host::ERROR_INVALID_PARAMETER},
        {"CD info, unknown function", "solmount", common::IOCTL_SOLMOUNT_CD_INFO, badCdFunction, 24,
         host::ERROR_INVALID_PARAMETER},
        {"position report, 11 bytes", "solmount", common::IOCTL_SOLMOUNT_AUDIO_PROGRESS, std::string(11, '\0'), 0,
         host::ERROR_INVALID_PARAMETER},
        {"CD track info without its block", "solmount", common::IOCTL_SOLMOUNT_CD_INFO,
         str(common::encodeCdInfoRequest({3, common::CD_INFO_TRACK})), 16, host::ERROR_INVALID_PARAMETER},
        {"CD info of a drive that is no source CD drive", "solmount", common::IOCTL_SOLMOUNT_CD_INFO,
         str(common::encodeCdInfoRequest({3, common::CD_INFO_DISC})), 24, host::ERROR_INVALID_DRIVE},
        {"miniport, 31 bytes", "port", common::IOCTL_SCSI_MINIPORT, miniport(1, 0).substr(0, 31), 32,
         host::ERROR_INVALID_PARAMETER},
        {"miniport, 33 bytes", "port", common::IOCTL_SCSI_MINIPORT, miniport(1, 0) + "x", 32,
         host::ERROR_INVALID_PARAMETER},
        {"miniport, HeaderLength 27", "port", common::IOCTL_SCSI_MINIPORT, badHeader, 32, host::ERROR_INVALID_PARAMETER},
        {"miniport, wrong ControlCode", "port", common::IOCTL_SCSI_MINIPORT, badControl, 32,
         host::ERROR_INVALID_PARAMETER},
        {"miniport, output of 27", "port", common::IOCTL_SCSI_MINIPORT, miniport(1, 0), 27,
         host::ERROR_INVALID_PARAMETER},
        {"miniport, no drive at TargetId 5", "port", common::IOCTL_SCSI_MINIPORT, miniport(1, 5), 32,
         host::ERROR_INVALID_PARAMETER},
        {"miniport, PathId 0", "port", common::IOCTL_SCSI_MINIPORT, miniport(0, 0), 32, host::ERROR_INVALID_PARAMETER},
        {"pass-through, short", "port", common::IOCTL_SCSI_PASS_THROUGH, std::string(43, '\0'), 272,
         host::ERROR_INVALID_PARAMETER},
        {"address with input", "drive", common::IOCTL_SCSI_GET_ADDRESS, "x", 8, host::ERROR_INVALID_PARAMETER},
        {"address, output of 7", "drive", common::IOCTL_SCSI_GET_ADDRESS, "", 7, host::ERROR_INVALID_PARAMETER},
        {"read, offset of 7 bytes", "drive", IOCTL_SOLDRIVE_READ_FILE, std::string(7, '\0'), 2048,
         host::ERROR_INVALID_PARAMETER},
        {"read, unaligned offset", "drive", IOCTL_SOLDRIVE_READ_FILE, encodeReadFile(100), 2048,
         host::ERROR_INVALID_PARAMETER},
        {"read, unaligned length", "drive", IOCTL_SOLDRIVE_READ_FILE, encodeReadFile(0), 1000,
         host::ERROR_INVALID_PARAMETER},
        {"read, too long", "drive", IOCTL_SOLDRIVE_READ_FILE, encodeReadFile(0), kMaxFileRead + 2048,
         host::ERROR_INVALID_PARAMETER},
        {"read of an empty drive", "drive", IOCTL_SOLDRIVE_READ_FILE, encodeReadFile(0), 2048, host::ERROR_NOT_READY},
        {"TOC with input", "drive", IOCTL_CDROM_READ_TOC, "x", 804, host::ERROR_INVALID_PARAMETER},
        {"solmount code on a drive", "drive", common::IOCTL_SOLMOUNT_RESCAN, "", 0, host::ERROR_INVALID_FUNCTION},
    };
}

// Runs the whole list against a fresh service for each platform kind, with two virtual drives
// each.
TEST(RequestService, MalformedRequestsFailAndTheServiceKeepsServing) {
    for (DWORD kind : {host::VER_PLATFORM_WIN32_WINDOWS, host::VER_PLATFORM_WIN32_NT}) {
        SCOPED_TRACE(kind);
        // Clears the HARDWARE tree so that the second kind starts without keys the first kind's
        // install left behind.
        host::RegDeleteTree(host::HKEY_LOCAL_MACHINE, "HARDWARE");
        installDrives(kind, 2);
        ServiceProcess service;
        ASSERT_TRUE(service.start()) << service.log();
        const auto status = common::queryService();
        ASSERT_TRUE(status);
        // The port device's name comes from the port number the running service reports in its
        // status.
        const std::string portName = "\\\\.\\Scsi" + std::to_string(status->scsiPort) + ":";
        for (const Case& c : malformedCases()) {
            const bool win95 = kind == host::VER_PLATFORM_WIN32_WINDOWS;
            // solmount exists only in the Windows 95 kind and the SCSI port only in NT; drive
            // cases run in both.
            if ((c.device == "solmount" && !win95) || (c.device == "port" && win95)) continue;
            const std::string name = c.device == "solmount" ? common::kWin95Device
                                     : c.device == "port"   ? portName
                                                            : std::string("\\\\.\\") + status->drives[0].letter + ":";
            // Each case opens its own handle, so one rejected call cannot leave state on the next
            // case's handle.
            DeviceHandle dev(name);
            ASSERT_TRUE(dev.open()) << name;
            EXPECT_EQ(dev.call(c.code, c.input, c.outSize).status, c.expected) << c.what;
        }
        // Still alive and still serving a well-formed request.
        ASSERT_TRUE(service.running()) << service.log();
        // After all the rejections, a well-formed rescan must still succeed.
        EXPECT_EQ(sendRescan(kind, *status, 0, false), host::ERROR_SUCCESS);
        EXPECT_EQ(service.stop(), 0);
    }
}

// Three containers that cannot be used: a file of plain text, a file too short to hold what it
// claims and a file that does not exist.
TEST(RequestService, BadContainersPresentNoDiscAndAreLogged) {
    installDrives(host::VER_PLATFORM_WIN32_WINDOWS, 3);
    const auto notContainer = ts::scratch() / "NOTES.TWK";
    ts::writeFile(notContainer, std::string(4096, 'x'));
    // The 600-byte file carries a signature-like text at byte 140 but is cut off after it.
    std::string truncated(600, '\0');
    std::memcpy(truncated.data() + 140, "TWK V1.0", 8);
    ts::writeFile(ts::scratch() / "SHORT.TWK", truncated);
    ASSERT_TRUE(common::writeProductString(common::kContainerFiles,
                                           notContainer.string() + ";" + (ts::scratch() / "SHORT.TWK").string() +
                                               ";" + (ts::scratch() / "MISSING.TWK").string() + ";"));
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << service.log();
    auto status = common::queryService();
    ASSERT_TRUE(status);
    // A drive whose container cannot be opened is reported with an empty container path, not a
    // failure.
    for (const auto& d : status->drives) EXPECT_EQ(d.container, "") << d.letter;
    // A rescan over the same bad containers still answers success.
    EXPECT_EQ(sendRescan(host::VER_PLATFORM_WIN32_WINDOWS, *status, -1, false), host::ERROR_SUCCESS);
    const std::string log = service.log();
    // Each bad file's name must appear in the service log.
    EXPECT_NE(log.find("NOTES.TWK"), std::string::npos) << log;
    EXPECT_NE(log.find("SHORT.TWK"), std::string::npos) << log;
    EXPECT_NE(log.find("MISSING.TWK"), std::string::npos) << log;
    EXPECT_TRUE(service.running());
}

}  // namespace
}  // namespace driver
