/*
 * Turns disc image files into CD-ROM drive letters of this process alone and serves each letter
 * through two devices: the NT device server and a named device that answers the Windows 95 CD
 * requests. AttachImage goes through one process-wide ImageDrives, which, under a single mutex,
 * returns the letter of an already attached equivalent file, or opens the image, claims a letter
 * from Y: down to D: and keeps it only if both devices start. AttachedImage and Win95CdDevice read
 * the same map, so only letters AttachImage returned get this process's own device.
 */
#include "builder/cd/image_drives.h"

#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "common/cd_requests.h"
#include "common/driver_requests.h"
#include "host/drives/cd_drive.h"
#include "host/drives/cd_drive_device.h"
#include "host/drives/drives.h"
#include "host/ipc/device_server.h"

namespace builder::cd {

namespace {

namespace fs = std::filesystem;

// The process id keeps names apart between builder processes; process 512 and letter Y give
// solbuild-512-cd-Y.
std::string win95DeviceName(char letter) {
    return "solbuild-" + std::to_string(::getpid()) + "-cd-" + std::string(1, letter);
}

// One attached image and the two devices that serve its letter.
struct ImageDrive {
    fs::path image;
    std::unique_ptr<host::cd::CdDeviceServer> nt;
    common::CdRequests requests;
    std::unique_ptr<host::DeviceServer> win95;
};

class ImageDrives {
public:
    char attach(const fs::path& image, std::string* error) {
        std::lock_guard lock(m_mutex);
        std::error_code ec;
        // The error_code overload never throws; a file that cannot be compared yields false and
        // falls through to opening it.
        for (const auto& [letter, drive] : m_drives)
            if (fs::equivalent(drive->image, image, ec)) return letter;
        std::shared_ptr<host::cd::CdDrive> disc(host::cd::openImageDrive(image, error));
        if (!disc) return 0;
        // From Y: down, where the drive map's own letters are least likely.
        for (char letter = 'Y'; letter >= 'D'; --letter) {
            // A letter the drive map refuses is skipped, and the next lower one is tried.
            if (host::Drives::addProcessDrive(letter, image) != host::ERROR_SUCCESS) continue;
            if (auto drive = serve(letter, image, disc)) {
                m_drives.emplace(letter, std::move(drive));
                return letter;
            }
            // One of the devices could not start, so the letter is given back before the next is
            // tried.
            host::Drives::removeProcessDrive(letter);
        }
        *error = image.string() + ": no free drive letter to read the image from (D: to Y: are all taken)";
        return 0;
    }

    std::optional<fs::path> image(char letter) {
        std::lock_guard lock(m_mutex);
        auto it = m_drives.find(letter);
        return it == m_drives.end() ? std::nullopt : std::optional<fs::path>(it->second->image);
    }

private:
    // Both devices of the letter; nullptr when one is taken (another
    // process serves the letter: its own image drive or a drive service's).
    static std::unique_ptr<ImageDrive> serve(char letter, const fs::path& image,
                                             const std::shared_ptr<host::cd::CdDrive>& disc) {
        auto drive = std::make_unique<ImageDrive>();
        drive->image = image;
        host::LONG error = host::ERROR_SUCCESS;
        drive->nt = host::cd::CdDeviceServer::create(letter, disc, &error);
        if (!drive->nt) return nullptr;
        common::CdRequests& requests = drive->requests;
        // The lambda holds a reference to requests inside the heap-allocated ImageDrive, whose
        // address stays fixed when the unique_ptr moves into the map.
        drive->win95 = host::DeviceServer::create(
            win95DeviceName(letter),
            [&requests](const std::shared_ptr<host::DeviceCall>& call) {
                // Any code other than the two requests below is answered with
                // ERROR_INVALID_FUNCTION.
                common::CdAnswer a{host::ERROR_INVALID_FUNCTION, {}};
                if (call->code() == common::IOCTL_SOLMOUNT_CD_INFO) a = requests.cdInfo(call->input(), call->outputCapacity());
                if (call->code() == common::IOCTL_SOLMOUNT_READ_SECTOR)
                    a = requests.readSector(call->input(), call->outputCapacity());
                call->complete(a.status, a.output);
            },
            &error);
        // On failure the ImageDrive is destroyed with its NT server, and attach then removes the
        // letter.
        return drive->win95 ? std::move(drive) : nullptr;
    }

    std::mutex m_mutex;
    std::map<char, std::unique_ptr<ImageDrive>> m_drives;
};

ImageDrives& imageDrives() {
    static ImageDrives drives;
    return drives;
}

}  // namespace

char AttachImage(const fs::path& image, std::string* error) { return imageDrives().attach(image, error); }

std::optional<fs::path> AttachedImage(char letter) { return imageDrives().image(letter); }

std::string Win95CdDevice(char letter) {
    return AttachedImage(letter) ? "\\\\.\\" + win95DeviceName(letter) : std::string(common::kWin95Device);
}

}  // namespace builder::cd
