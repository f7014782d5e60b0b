#pragma once
// The devices of the drive service and the answers to their requests.
//
//   \\.\solmount            (Windows 95 kind) IOCTL_SOLMOUNT_*
//   \\.\Scsi<port>:         (NT kind) IOCTL_SCSI_MINIPORT with SMP_RETURN_3F,
//                           the player's pass-through requests
//   \Device\SolvaneCd<slot> each virtual drive, reached as \\.\E: through the
//                           drive map: IOCTL_SCSI_GET_ADDRESS, READ TOC, reads
//   \\.\SolvaneDriveService the service's own status, and following the drive
//                           map (NT letter changes, source drives attached)
//
// Every request is checked (code, input and output lengths, the buffer's
// fields, the unit it names) before anything is touched; a malformed one is
// answered ERROR_INVALID_PARAMETER (ERROR_INVALID_FUNCTION for an unknown
// code) and changes nothing. The audio requests go to the audio relay
// (driver/audio_relay.h); the builder's CD requests are checked and answered
// ERROR_NOT_SUPPORTED until they are served.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/audio_relay.h"
#include "driver/boot.h"
#include "common/cd_requests.h"
#include "driver/drive_table.h"
#include "host/drives/cd_drive_device.h"
#include "host/ipc/device_server.h"

namespace driver {

struct Answer {
    host::LONG status = host::ERROR_SUCCESS;
    std::string output;
};

class RequestService {
public:
    RequestService(const BootResult& boot, DriveTable& drives) : m_boot(boot), m_drives(drives), m_audio(drives) {}

    // Registers the devices (the status device last, so a program that sees
    // it finds every other device in place). False with `error` naming the
    // device that could not be registered.
    bool start(std::string* error);
    void stop() {
        m_audio.abortWaits();
        m_servers.clear();
        std::lock_guard lock(m_sourceMutex);
        m_sourceDrives.clear();
    }

    // The answers, one function per device (used by the device handlers).
    Answer solmount(host::DWORD code, const std::string& input, host::DWORD capacity);
    Answer scsiPort(host::DWORD code, const std::string& input, host::DWORD capacity);
    Answer drive(std::size_t index, host::DWORD code, const std::string& input, host::DWORD capacity);
    Answer status(host::DWORD code, const std::string& input, host::DWORD capacity);

private:
    // NT: serves \\.\G: for every source CD-ROM drive the drive map has now.
    void serveSourceDrives();
    // `audio`, when given, takes the device's audio calls first (it may hold
    // them pending); `onClientClosed` hears each client handle its owner closed.
    using AudioHook = std::function<bool(const std::shared_ptr<host::DeviceCall>&)>;
    bool registerDevice(const std::string& name, std::function<Answer(host::DWORD, const std::string&, host::DWORD)> f,
                        std::string* error, AudioHook audio = {},
                        std::function<void(std::uintptr_t)> onClientClosed = {});

    const BootResult& m_boot;
    DriveTable& m_drives;
    AudioRelay m_audio;
    std::vector<std::unique_ptr<host::DeviceServer>> m_servers;
    common::CdRequests m_cd;  // the builder's Windows 95 CD requests for source drives
    std::mutex m_sourceMutex;  // guards m_sourceDrives
    std::vector<std::unique_ptr<host::cd::CdDeviceServer>> m_sourceDrives;  // NT: \\.\G: of source drives
};

}  // namespace driver
