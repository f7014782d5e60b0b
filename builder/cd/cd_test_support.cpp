// Only linked into the tests (see CMakeLists.txt).
#include "builder/cd/cd_test_support.h"

#include <gtest/gtest.h>

#include "common/driver_requests.h"
#include "host/drives/drives.h"
#include "host/registry/system.h"
#include "tests/test_support.h"

namespace builder::cd::testing {

// The cue path is returned even when mkdisc fails; that failure is a non-fatal expectation
// carrying mkdisc's error output, so the test goes on.
std::filesystem::path makeDisc(const std::string& kind, const std::vector<std::string>& args,
                               const std::string& suffix) {
    auto cue = testsupport::scratch() / (kind + "_disc" + suffix + ".cue");
    std::vector<std::string> argv = {"-k", kind, "-o", cue.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = testsupport::runProgram("mkdisc", argv);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return cue;
}

void attach(char letter, const std::filesystem::path& image) {
    // ASSERT_EQ returns from attach on failure, so the drive type is set only once the raw target
    // was accepted.
    host::Drives::remove(letter);
    ASSERT_EQ(host::Drives::setRawTarget(letter, image), host::ERROR_SUCCESS);
    ASSERT_EQ(host::Drives::setType(letter, host::DRIVE_CDROM), host::ERROR_SUCCESS);
}

Win95Service::Win95Service() {
    host::LONG error = 0;
    m_server = host::DeviceServer::create(
        "solmount",
        [this](const std::shared_ptr<host::DeviceCall>& call) {
            // Any code other than the two below is completed with ERROR_INVALID_FUNCTION and no
            // output; every call is completed.
            common::CdAnswer a{host::ERROR_INVALID_FUNCTION, {}};
            if (call->code() == common::IOCTL_SOLMOUNT_CD_INFO) a = m_requests.cdInfo(call->input(), call->outputCapacity());
            if (call->code() == common::IOCTL_SOLMOUNT_READ_SECTOR) {
                // Counted before readSector runs, so refused requests are counted too.
                ++sectorReads;
                a = m_requests.readSector(call->input(), call->outputCapacity());
            }
            call->complete(a.status, a.output);
        },
        &error);
    EXPECT_TRUE(m_server) << error;
}

SystemPath::SystemPath(bool nt, char letter) {
    EXPECT_EQ(host::System::setKind(nt ? host::VER_PLATFORM_WIN32_NT : host::VER_PLATFORM_WIN32_WINDOWS),
              host::ERROR_SUCCESS);
    host::LONG error = 0;
    // Exactly one of m_nt and m_win95 is made; only the NT branch writes `error`, so the check
    // below reports the NT server's creation.
    if (nt) m_nt = host::cd::CdDeviceServer::create(letter, &error);
    else m_win95 = std::make_unique<Win95Service>();
    EXPECT_EQ(error, host::ERROR_SUCCESS);
}

}  // namespace builder::cd::testing
