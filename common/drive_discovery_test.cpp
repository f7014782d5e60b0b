/*
 * Tests how virtual drives are found and rescanned on both system kinds, using the host layer's
 * registry, DOS device names and in-process device servers. On the 95 kind, drives come from the
 * drive entries' CurrentDriveLetterAssignment values. On NT, they come from the SCSI device map's
 * miniport port and each CD-ROM drive's SCSI address. RecordingDevice serves a device name, logs
 * each request under a mutex and passes it to an Answer. Tests can then check both what
 * FindVirtualDrives and RescanUnit return and which requests they sent.
 */
#include "common/drive_discovery.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "host/ipc/device_server.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"
#include "host/registry/system.h"

using namespace common;
using host::RegKey;

namespace {

constexpr host::DWORD k95 = host::VER_PLATFORM_WIN32_WINDOWS;
constexpr host::DWORD kNt = host::VER_PLATFORM_WIN32_NT;

// A device that records every request and answers as told.
class RecordingDevice {
public:
    // One logged request: its control code and a copy of its input bytes.
    struct Call {
        host::DWORD code;
        std::string input;
    };
    using Answer = std::function<void(const std::shared_ptr<host::DeviceCall>&)>;

    // The handler lambda captures this, and m_answer is set in the initializer list, so it is
    // ready before the server exists. A failed creation is reported with its error code as a
    // non-fatal expectation, so the test goes on.
    RecordingDevice(const std::string& name, Answer answer) : m_answer(std::move(answer)) {
        host::LONG error = 0;
        m_server = host::DeviceServer::create(
            name,
            [this](const std::shared_ptr<host::DeviceCall>& call) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // The request is logged before it is answered, so it is counted even when the
                    // answer never completes it; the pending 95 test relies on this.
                    m_calls.push_back({call->code(), call->input()});
                }
                m_answer(call);
            },
            &error);
        EXPECT_TRUE(m_server) << name << " error " << error;
    }
    // Returns a copy taken under the lock, so callers can index it while the handler may still
    // append.
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    Answer m_answer;
    std::mutex m_mutex;
    std::vector<Call> m_calls;
    // Declared last, so it is destroyed first among the members, before the mutex, call list and
    // answer that its handler uses.
    std::unique_ptr<host::DeviceServer> m_server;
};

RecordingDevice::Answer answerSuccess() {
    return [](const std::shared_ptr<host::DeviceCall>& call) { call->complete(host::ERROR_SUCCESS); };
}

RecordingDevice::Answer answerAddress(ScsiAddress address) {
    return [address](const std::shared_ptr<host::DeviceCall>& call) {
        // Any code other than IOCTL_SCSI_GET_ADDRESS fails with ERROR_INVALID_PARAMETER; the
        // void(...) form lets an early return sit in a lambda that returns void.
        if (call->code() != IOCTL_SCSI_GET_ADDRESS) return void(call->complete(host::ERROR_INVALID_PARAMETER));
        auto bytes = encodeScsiAddress(address);
        call->complete(host::ERROR_SUCCESS, std::string(bytes.begin(), bytes.end()));
    };
}

void scsiPort(const std::string& name, const char* driver) {
    // Creates a named port key under the SCSI device map with its Driver string; the tests expect
    // discovery to take the port number from the key's enumeration index.
    RegKey::create(host::HKEY_LOCAL_MACHINE, std::string(kScsiDeviceMapKey) + "\\" + name).setString("Driver", driver);
}

// A CD-ROM drive whose DOS name points at `device`.
void cdDrive(char letter, const std::string& device) {
    std::string name{letter, ':'};
    // A fatal assertion in a void helper only returns from this helper, not from the calling test.
    ASSERT_TRUE(host::DefineDosDevice(host::DDD_RAW_TARGET_PATH, name, device));
    ASSERT_EQ(host::GetDriveType(name + "\\"), host::DRIVE_CDROM);
}

TEST(DriveDiscovery95, EntriesGiveAnAlphabeticalListWithTheirEnumerationIndexAsSlot) {
    RegKey parent = RegKey::create(host::HKEY_LOCAL_MACHINE, kDriveEntriesKey);
    struct Entry {
        const char* name;
        const char* letter;  // nullptr: no value
    } entries[] = {{"ROOT&ADAPTER&000000", "G"}, {"ROOT&ADAPTER&000010", "e"}, {"ROOT&ADAPTER&000020", "A"},
                   {"ROOT&ADAPTER&000030", "7"}, {"ROOT&ADAPTER&000040", nullptr}, {"ROOT&ADAPTER&000050", "F"}};
    for (const Entry& e : entries) {
        RegKey k = RegKey::create(parent.handle(), e.name);
        if (e.letter) k.setString("CurrentDriveLetterAssignment", e.letter);
    }
    // Expected: lowercase e is listed as E, while A, 7 and the entry without a value are left out.
    // Letters come back sorted, each keeping its entry's enumeration index as slot (G 0, E 1, F
    // 5).
    DriveList drives = FindVirtualDrives(k95);
    EXPECT_EQ(drives.letters(), "EFG");
    EXPECT_EQ(drives.slotOf(0, k95), 1);  // E was enumerated second
    EXPECT_EQ(drives.slotOf(1, k95), 5);
    EXPECT_EQ(drives.slotOf(2, k95), 0);
    // unitOf ignores case and gives -1 for an unlisted letter; letterOf gives 0 past the last
    // unit.
    EXPECT_EQ(drives.unitOf('f'), 1);
    EXPECT_EQ(drives.unitOf('Z'), -1);
    EXPECT_EQ(drives.letterOf(3), 0);
    // The NT kind ignores the 95 entries; with no miniport in the device map it finds nothing.
    EXPECT_TRUE(FindVirtualDrives(kNt).letters().empty());
}

TEST(DriveDiscoveryNt, PortIsTheEnumerationIndexOfTheExactDriverName) {
    // An empty device map yields -1.
    EXPECT_EQ(FindMiniportPort(), -1);
    scsiPort("Scsi Port 0", "atapi");
    scsiPort("Scsi Port 1", "TARNWICKMP");  // compared case-sensitively
    EXPECT_EQ(FindMiniportPort(), -1);
    scsiPort("Scsi Port 2", "tarnwickmp");
    EXPECT_EQ(FindMiniportPort(), 2);
}

TEST(DriveDiscoveryNt, OnlyCdRomDrivesOnTheMiniportsPortAreVirtual) {
    scsiPort("Scsi Port 0", "atapi");
    scsiPort("Scsi Port 1", "tarnwickmp");
    // Scsi Port 1 holds the miniport, so only addresses whose first field is 1 count: D and E. F's
    // address names port 0, G's device fails the request and H has no device, so none of these
    // appear.
    RecordingDevice e("\\Device\\SolvaneCd1", answerAddress({1, 2, 3, 0}));
    RecordingDevice d("\\Device\\SolvaneCd0", answerAddress({1, 1, 0, 0}));
    RecordingDevice other("\\Device\\CdRom0", answerAddress({0, 0, 1, 0}));  // another port
    RecordingDevice failing("\\Device\\Broken", [](const std::shared_ptr<host::DeviceCall>& call) {
        call->complete(host::ERROR_GEN_FAILURE);
    });
    cdDrive('E', "\\Device\\SolvaneCd1");
    cdDrive('D', "\\Device\\SolvaneCd0");
    cdDrive('F', "\\Device\\CdRom0");
    cdDrive('G', "\\Device\\Broken");
    cdDrive('H', "\\Device\\Nobody");  // cannot be opened

    DriveList drives = FindVirtualDrives(kNt);
    EXPECT_EQ(drives.letters(), "DE");
    // D is listed before E although E's device was created first.
    EXPECT_EQ(drives.slotOf(0, kNt), 0);   // PathId 1, TargetId 0
    EXPECT_EQ(drives.slotOf(1, kNt), 11);  // PathId 2, TargetId 3
    // F's device is still asked once for its address, which is how it is ruled out.
    ASSERT_EQ(other.calls().size(), 1u);
    EXPECT_EQ(other.calls()[0].code, IOCTL_SCSI_GET_ADDRESS);
}

TEST(DriveDiscoveryNt, WithoutTheMiniportNoDriveIsFoundAndNoRequestIsSent) {
    scsiPort("Scsi Port 0", "atapi");
    RecordingDevice cd("\\Device\\CdRom0", answerAddress({0, 1, 0, 0}));
    RecordingDevice port("Scsi0:", answerSuccess());
    cdDrive('E', "\\Device\\CdRom0");
    // With only atapi on the port list, neither the CD-ROM device nor the port device Scsi0:
    // receives any request, and RescanUnit fails.
    DriveList drives = FindVirtualDrives(kNt);
    EXPECT_TRUE(drives.letters().empty());
    EXPECT_FALSE(RescanUnit(drives, kNt, 0, true));
    EXPECT_TRUE(cd.calls().empty());
    EXPECT_TRUE(port.calls().empty());
}

TEST(RescanUnit, NtSendsTheMiniportBufferForTheUnitAndNothingForNoUnit) {
    scsiPort("Scsi Port 0", "tarnwickmp");
    RecordingDevice port("Scsi0:", answerSuccess());
    DriveList drives;
    // A hand-built list is enough: unit 0 at PathId 2, TargetId 3, on port 0, which is the
    // miniport's port.
    drives.add('E', DriveAddress{-1, ScsiAddress{0, 2, 3, 0}});
    EXPECT_TRUE(RescanUnit(drives, kNt, 0, true));
    // Unit -1 sends nothing and fails, so only the calls for present true and present false reach
    // the port.
    EXPECT_FALSE(RescanUnit(drives, kNt, -1, true));
    EXPECT_TRUE(RescanUnit(drives, kNt, 0, false));
    auto calls = port.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].code, IOCTL_SCSI_MINIPORT);
    auto request = decodeMiniportRescan(
        std::span(reinterpret_cast<const std::uint8_t*>(calls[0].input.data()), calls[0].input.size()));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->pathId, 2);
    EXPECT_EQ(request->targetId, 3);
    EXPECT_TRUE(request->present);
    EXPECT_EQ(calls[1].input[30], 0);
}

TEST(RescanUnit, On95EveryRescanIsSentAndOnlyAnImmediateAnswerCounts) {
    DriveList none;
    {
        RecordingDevice solmount("solmount", answerSuccess());
        // On 95 the drive list is not consulted: units -1 and 3 of an empty list both send
        // IOCTL_SOLMOUNT_RESCAN with no input to solmount.
        EXPECT_TRUE(RescanUnit(none, k95, -1, false));
        EXPECT_TRUE(RescanUnit(none, k95, 3, true));
        ASSERT_EQ(solmount.calls().size(), 2u);
        EXPECT_EQ(solmount.calls()[0].code, IOCTL_SOLMOUNT_RESCAN);
        EXPECT_TRUE(solmount.calls()[0].input.empty());
    }
    std::shared_ptr<host::DeviceCall> held;
    // This answer stores the call without completing it, leaving the request pending; held is
    // declared before slow, so it outlives the server.
    RecordingDevice slow("solmount", [&](const std::shared_ptr<host::DeviceCall>& call) { held = call; });
    EXPECT_FALSE(RescanUnit(none, k95, 0, true));  // pending, then counted as failed
    EXPECT_EQ(slow.calls().size(), 1u);
}

}  // namespace
