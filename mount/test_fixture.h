#pragma once
// Test fixtures of the mount manager: virtual drives of either system kind
// served by recording devices (so every rescan the catalogue asks for is
// observed, not assumed), and real container files made with the container
// writer on the host root's C: drive.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "container/sector_source.h"
#include "container/writer.h"
#include "common/drive_discovery.h"
#include "common/driver_requests.h"
#include "common/product_key.h"
#include "host/ipc/device_server.h"
#include "host/drives/dos_path.h"
#include "host/win/message_box.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"
#include "host/registry/system.h"
#include "mount/mount_doc.h"
#include "tests/test_support.h"

namespace mount::testing {

constexpr host::DWORD k95 = host::VER_PLATFORM_WIN32_WINDOWS;
constexpr host::DWORD kNt = host::VER_PLATFORM_WIN32_NT;

// One rescan as the drive service received it: the unit (NT: from the target
// id; Windows 95 requests carry none: -1) and the present byte.
struct Rescan {
    int unit = -1;
    bool present = false;
    bool operator==(const Rescan&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rescan& r) {
    return os << "{unit " << r.unit << (r.present ? ", present}" : ", empty}");
}

// A device that records requests and answers success (or an address).
class RecordingDevice {
public:
    RecordingDevice(const std::string& name, std::function<std::string(const host::DeviceCall&)> answer) {
        host::LONG error = 0;
        m_server = host::DeviceServer::create(
            name,
            [this, answer](const std::shared_ptr<host::DeviceCall>& call) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_calls.push_back({call->code(), call->input()});
                }
                call->complete(host::ERROR_SUCCESS, answer ? answer(*call) : std::string());
            },
            &error);
        EXPECT_TRUE(m_server) << name << " error " << error;
    }
    std::vector<std::pair<host::DWORD, std::string>> calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<host::DWORD, std::string>> m_calls;
    std::unique_ptr<host::DeviceServer> m_server;
};

// Virtual drives with the given letters, installed for `kind` as the drive
// service would present them, NumberofCDROMs matching, and the host root's
// system kind set. NT: unit i has PathId 1 and TargetId i (slot i);
// Windows 95: drive entry i (slot i).
class VirtualDrives {
public:
    VirtualDrives(host::DWORD kind, const std::string& letters) : m_kind(kind) {
        host::System::setKind(kind);
        host::Drives::ensureDefaults();
        host::RegKey product = host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey);
        product.setDword(common::kNumberofCDROMs, static_cast<host::DWORD>(letters.size()));
        if (kind == k95) {
            for (std::size_t i = 0; i < letters.size(); ++i)
                host::RegKey::create(host::HKEY_LOCAL_MACHINE, std::string(common::kDriveEntriesKey) +
                                                                   "\\ROOT&ADAPTER&0000" + char('0' + i) + "0")
                    .setString("CurrentDriveLetterAssignment", std::string(1, letters[i]));
            m_port = std::make_unique<RecordingDevice>("solmount", nullptr);
            return;
        }
        host::RegKey::create(host::HKEY_LOCAL_MACHINE, std::string(common::kScsiDeviceMapKey) + "\\Scsi Port 0")
            .setString("Driver", common::kMiniportService);
        for (std::size_t i = 0; i < letters.size(); ++i) {
            const std::string device = "\\Device\\SolvaneCd" + std::to_string(i);
            auto bytes = common::encodeScsiAddress({0, 1, static_cast<std::uint8_t>(i), 0});
            m_drives.push_back(std::make_unique<RecordingDevice>(
                device, [bytes](const host::DeviceCall&) { return std::string(bytes.begin(), bytes.end()); }));
            host::DefineDosDevice(host::DDD_RAW_TARGET_PATH, std::string{letters[i], ':'}, device);
        }
        m_port = std::make_unique<RecordingDevice>("Scsi0:", nullptr);
    }

    std::vector<Rescan> rescans() {
        std::vector<Rescan> out;
        for (const auto& [code, input] : m_port->calls()) {
            if (m_kind == k95) {
                if (code == common::IOCTL_SOLMOUNT_RESCAN) out.push_back({-1, false});
                continue;
            }
            auto request = common::decodeMiniportRescan(
                std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
            if (code == common::IOCTL_SCSI_MINIPORT && request) out.push_back({request->targetId, request->present});
        }
        return out;
    }

private:
    host::DWORD m_kind;
    std::unique_ptr<RecordingDevice> m_port;
    std::vector<std::unique_ptr<RecordingDevice>> m_drives;
};

// A document over the catalogue on virtual drives, as the program opens it:
// a test makes its containers and product values, then calls open().
class OpenedDocument {
public:
    OpenedDocument(host::DWORD kind, const std::string& letters) : drives(kind, letters), m_kind(kind) {}
    void open() {
        doc = std::make_unique<CMountDoc>(box, m_kind);
        doc->CheckDriveCount();
        doc->OnNewDocument();
    }
    VirtualDrives drives;
    host::ScriptedMessageBox box;
    std::unique_ptr<CMountDoc> doc;

private:
    host::DWORD m_kind;
};

// The host path of a DOS path on the test's root (folders created).
inline std::filesystem::path hostPathOf(const std::string& dosPath) {
    host::Drives::ensureDefaults();
    auto path = host::DosPath::toHost(dosPath);
    EXPECT_TRUE(path) << dosPath;
    std::filesystem::create_directories(path->parent_path());
    return *path;
}

// A plain image of `sectors` 2048-byte sectors, each filled with its number.
inline std::filesystem::path writeImage(std::uint32_t sectors) {
    std::filesystem::path image = testsupport::scratch() / ("image" + std::to_string(sectors) + ".iso");
    std::string bytes;
    for (std::uint32_t s = 0; s < sectors; ++s) bytes += std::string(container::kSectorBytes, char(s & 0xFF));
    testsupport::writeFile(image, bytes);
    return image;
}

// A single-track container at `dosPath` with `description`; returns its host path.
inline std::filesystem::path makeContainer(const std::string& dosPath, const std::string& description = "A disc",
                                           std::uint32_t sectors = 40, bool compressed = false) {
    std::filesystem::path path = hostPathOf(dosPath);
    auto source = container::ImageFileSource::open(writeImage(sectors));
    EXPECT_TRUE(source) << source.message();
    container::Header header;
    header.format = compressed ? container::kFormatCompressed : container::kFormatPlain;
    header.imageSize = sectors * container::kSectorBytes;
    header.description = description;
    header.leadOut = sectors;
    auto writer = container::ContainerWriter::create(path, header);
    EXPECT_TRUE(writer) << writer.message();
    EXPECT_TRUE((*writer)->writeDataTrack(0, *source));
    EXPECT_TRUE((*writer)->finish());
    return path;
}

// A multi-track container of disc kind `kind`: one data track and two audio
// tracks named <NAME>_2.WAV and <NAME>_3.WAV (the WAV files are not written).
inline std::filesystem::path makeMultiTrack(const std::string& dosPath, std::uint16_t kind = container::kDiscMixed) {
    std::filesystem::path path = hostPathOf(dosPath);
    auto source = container::ImageFileSource::open(writeImage(32));
    container::Header header;
    header.format = container::kFormatMultiTrack;
    header.discKind = kind;
    header.description = "Mixed disc";
    container::TrackTable tracks{};
    tracks[0] = {16, 32, 0, 0, ""};
    tracks[1] = {32, 500, 2, 0, ""};
    tracks[2] = {500, 900, 2, 0, ""};
    auto writer = container::ContainerWriter::create(path, header, tracks);
    EXPECT_TRUE(writer) << writer.message();
    EXPECT_TRUE((*writer)->writeDataTrack(0, *source));
    EXPECT_TRUE((*writer)->setTrackName(1, container::wavFileName(path, 1)));
    EXPECT_TRUE((*writer)->setTrackName(2, container::wavFileName(path, 2)));
    EXPECT_TRUE((*writer)->finish());
    return path;
}

inline void setProduct(std::string_view name, std::string_view text) {
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey).setString(name, text);
}

// The registry store refuses every change of a value from now on (as a full
// or read-only store does, and as root cannot be kept from writing a file):
// triggers of the store's own database abort each write.
inline void refuseRegistryWrites() {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((testsupport::root() / "registry.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    for (const char* change : {"INSERT", "UPDATE", "DELETE"}) {
        const std::string sql = std::string("CREATE TRIGGER refuse_") + change + " BEFORE " + change +
                                " ON reg_values BEGIN SELECT RAISE(ABORT, 'the store is read-only'); END";
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }
    sqlite3_close(db);
}

}  // namespace mount::testing
