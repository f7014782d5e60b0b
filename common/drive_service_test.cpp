/*
 * Tests the drive service's status record, its cgroup parsing and its behaviour when no service
 * runs. The round-trip test pins the record's exact length: any prefix or extension must be
 * refused. The cgroup cases fix which unit counts as the user service. The last test needs a
 * machine where no drive service is running.
 */
#include "common/drive_service.h"

#include <gtest/gtest.h>

namespace common {
namespace {

// Two drives cover both container cases: D has no disc (empty container, size 0), and E presents
// one of 650 << 20 = 681574400 bytes.
ServiceStatus sample() {
    ServiceStatus s;
    s.pid = 4242;
    s.boot = 3;
    s.kind = 2;
    s.scsiPort = 1;
    s.drives.push_back({'D', 0, {1, 1, 0, 0}, "\\Device\\SolvaneCd0", "", 0});
    s.drives.push_back({'E', 1, {1, 1, 1, 0}, "\\Device\\SolvaneCd1", "/srv/images/game.twk", 650u << 20});
    return s;
}

TEST(DriveService, StatusRoundTripsAndTruncatedRecordsAreRefused) {
    const std::string bytes = encodeServiceStatus(sample());
    EXPECT_EQ(decodeServiceStatus(bytes), sample());
    // Cuts at 0, 3, 20 and one byte short of the full record must each decode to nullopt.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{20}, bytes.size() - 1})
        EXPECT_FALSE(decodeServiceStatus(bytes.substr(0, cut))) << cut;
    // One extra trailing byte is refused as well, so decoding accepts only the exact record
    // length.
    EXPECT_FALSE(decodeServiceStatus(bytes + "x"));
    std::string tooMany = bytes;
    // Only the drive count changes, to 25, one past kSlotCount; the decoder must still refuse the
    // record.
    tooMany[16] = 25;  // drive count past the 24 slots
    EXPECT_FALSE(decodeServiceStatus(tooMany));
}

// Only a service of a user's manager named soldrive.service is the service's
// unit: `solhost reboot` restarts that unit and signals anything else.
TEST(DriveService, TheUserUnitIsFoundInTheProcesssCgroups) {
    const struct {
        const char* file;
        const char* unit;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/soldrive.service\n", "soldrive.service"},
        {"12:pids:/user.slice\n1:name=systemd:/user.slice/user-1000.slice/user@1000.service/soldrive.service\n"
         "0::/user.slice/user-1000.slice/user@1000.service/soldrive.service\n",
         "soldrive.service"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/run-u12.service", "run-u12.service"},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", ""},                      // a terminal
        {"0::/system.slice/soldrive.service\n", ""},                                    // not a user's manager
        {"4:memory:/user.slice/user-1000.slice/user@1000.service/soldrive.service\n0::/\n", ""},  // a controller's tree
        {"0::/\n", ""},
        {"", ""},
        {"garbage", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(userServiceUnitIn(c.file), c.unit) << c.file;
    // Pid -1 names no process, so nothing can be read and the result is empty.
    EXPECT_EQ(userServiceUnitOf(-1), "");
}

// A folder without a soldrive yields ERROR_FILE_NOT_FOUND, and the message must name the path it
// tried.
TEST(DriveService, NoServiceMeansNoStatusAndStoppingIsANoOp) {
    EXPECT_FALSE(queryService());
    EXPECT_EQ(stopService(), host::ERROR_SUCCESS);
    std::string message;
    EXPECT_EQ(ensureServiceRunning("/nonexistent-folder", std::chrono::seconds(1), &message), host::ERROR_FILE_NOT_FOUND);
    EXPECT_NE(message.find("/nonexistent-folder/soldrive"), std::string::npos) << message;
}

}  // namespace
}  // namespace common
