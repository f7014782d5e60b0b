/*
 * Answers the requests of the drive service's devices. start registers one device server per
 * device; each server's handler first offers the call to the audio relay, then passes code, input
 * and output capacity to that device's answer function and completes the call with the returned
 * status and output. The Windows 95 kind gets solmount and the NT kind the SCSI port, then come
 * one device per virtual drive and, last, the status device. Each answer function checks input
 * length and output capacity before acting. In NT, serveSourceDrives rebuilds the source CD drive
 * servers at start and whenever the drive map is followed, under m_sourceMutex.
 */
#include "driver/request_service.h"

#include <unistd.h>

#include <cstdio>
#include <functional>

#include "common/drive_service.h"
#include "common/driver_requests.h"
#include "driver/drive_requests.h"
#include "driver/log.h"
#include "host/registry/system.h"

namespace driver {

namespace {

using host::DWORD;

using common::bytesOf;

// Formats a request code as 0x and eight uppercase hex digits, so 255 becomes "0x000000FF"; the
// ten characters and the terminator fit the 16-byte buffer.
std::string hexCode(DWORD code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", code);
    return hex;
}

// A failure carries no output bytes, only the status.
Answer fail(host::LONG status) { return Answer{status, {}}; }

// Logs the code, the device and the input's size, but not its bytes, then answers
// ERROR_INVALID_PARAMETER; callers return this before touching any drive or audio state.
Answer invalid(const std::string& device, DWORD code, const std::string& input, const char* why) {
    logLine("rejected request " + hexCode(code) + " on " + device + " (" + std::to_string(input.size()) +
            " input bytes): " + why);
    return fail(host::ERROR_INVALID_PARAMETER);
}

}  // namespace

// A hook that returns true has taken the call and will answer it itself, so the handler must not
// complete it too; otherwise the answer function's status and output complete the call.
bool RequestService::registerDevice(const std::string& name,
                                    std::function<Answer(DWORD, const std::string&, DWORD)> f,
                                    std::string* error, AudioHook audio,
                                    std::function<void(std::uintptr_t)> onClientClosed) {
    host::LONG status = host::ERROR_SUCCESS;
    auto server = host::DeviceServer::create(
        name,
        [f = std::move(f), audio = std::move(audio)](const std::shared_ptr<host::DeviceCall>& call) {
            if (audio && audio(call)) return;
            Answer a = f(call->code(), call->input(), call->outputCapacity());
            call->complete(a.status, a.output);
        },
        &status, std::move(onClientClosed));
    // On failure create leaves its error in `status`, which the message reports in decimal.
    if (!server) {
        if (error) *error = "cannot register device \\\\.\\" + name + " (error " + std::to_string(status) + ")";
        return false;
    }
    // The servers live in m_servers until stop clears them.
    m_servers.push_back(std::move(server));
    return true;
}

bool RequestService::start(std::string* error) {
    using namespace std::placeholders;
    // solmount and the SCSI port are the two devices whose clients' handle closes reach the audio
    // relay.
    if (m_boot.kind == host::VER_PLATFORM_WIN32_WINDOWS) {
        if (!registerDevice("solmount", std::bind(&RequestService::solmount, this, _1, _2, _3), error,
                            [this](const auto& call) { return m_audio.takeSolmountCall(call); },
                            [this](std::uintptr_t handle) { m_audio.clientClosed(handle); }))
            return false;
    } else if (m_boot.scsiPort >= 0) {
        if (!registerDevice("Scsi" + std::to_string(m_boot.scsiPort) + ":",
                            std::bind(&RequestService::scsiPort, this, _1, _2, _3), error,
                            [this](const auto& call) { return m_audio.takeScsiPortCall(call); },
                            [this](std::uintptr_t handle) { m_audio.clientClosed(handle); }))
            return false;
    }
    // Each drive device binds its own index, so drive() and the relay's takeDriveCall know which
    // virtual drive a call is for.
    for (std::size_t i = 0; i < m_drives.drives().size(); ++i) {
        if (!registerDevice(m_drives.drives()[i].devicePath,
                            std::bind(&RequestService::drive, this, i, _1, _2, _3), error,
                            [this, i](const auto& call) { return m_audio.takeDriveCall(i, call); }))
            return false;
    }
    // Source drives are served before the status device appears, keeping the header's promise that
    // the status device comes last.
    serveSourceDrives();
    // The status device's registration decides start's result.
    return registerDevice(common::kServiceDeviceName, std::bind(&RequestService::status, this, _1, _2, _3), error);
}

void RequestService::serveSourceDrives() {
    // The 95 kind's CD requests look each drive up in the drive map as they come.
    if (m_boot.kind == host::VER_PLATFORM_WIN32_WINDOWS) return;
    std::string virtualLetters;
    // Collects one letter per virtual drive, in table order, and hands them to
    // serveSourceCdDrives.
    for (std::size_t i = 0; i < m_drives.drives().size(); ++i) virtualLetters += m_drives.letter(i);
    std::lock_guard lock(m_sourceMutex);
    m_sourceDrives.clear();  // a letter is registered again only after its old server is gone
    std::vector<std::string> problems;
    // Problems do not stop the service; each one is only logged.
    m_sourceDrives = host::cd::serveSourceCdDrives(virtualLetters, &problems);
    for (const auto& line : problems) logLine(line);
}

Answer RequestService::solmount(DWORD code, const std::string& input, DWORD capacity) {
    const char* dev = "\\\\.\\solmount";
    switch (code) {
    // A rescan rereads every drive, then the audio relay learns that the discs may have changed.
    case common::IOCTL_SOLMOUNT_RESCAN:
        if (!input.empty()) return invalid(dev, code, input, "the rescan takes no input");
        m_drives.rescanAll();
        m_audio.discsChanged();
        return {};
    // This and the other audio codes reach the switch only when the audio hook did not take the
    // call; they are checked, then answered ERROR_NOT_SUPPORTED.
    case common::IOCTL_SOLMOUNT_WAIT_AUDIO:
        if (!input.empty() || capacity < common::kAudioRecordSize)
            return invalid(dev, code, input, "needs no input and room for the 144-byte audio record");
        return fail(host::ERROR_NOT_SUPPORTED);
    case common::IOCTL_SOLMOUNT_READ_SECTOR: {
        common::CdAnswer a = m_cd.readSector(input, capacity);
        // CdRequests reports a malformed buffer as ERROR_INVALID_PARAMETER, which goes through
        // invalid so it is logged; any other status, such as ERROR_INVALID_DRIVE, is passed on
        // with its output.
        if (a.status == host::ERROR_INVALID_PARAMETER) return invalid(dev, code, input, "malformed sector read");
        return Answer{a.status, std::move(a.output)};
    }
    case common::IOCTL_SOLMOUNT_AUDIO_PROGRESS:
        if (!common::decodePositionReport(bytesOf(input))) return invalid(dev, code, input, "malformed position report");
        return fail(host::ERROR_NOT_SUPPORTED);
    case common::IOCTL_SOLMOUNT_RELEASE_WAITS:
        if (!input.empty()) return invalid(dev, code, input, "the release takes no input");
        return fail(host::ERROR_NOT_SUPPORTED);
    case common::IOCTL_SOLMOUNT_CD_INFO: {
        common::CdAnswer a = m_cd.cdInfo(input, capacity);
        if (a.status == host::ERROR_INVALID_PARAMETER) return invalid(dev, code, input, "malformed CD information request");
        return Answer{a.status, std::move(a.output)};
    }
    default:
        logLine("unknown request " + hexCode(code) + " on \\\\.\\solmount");
        return fail(host::ERROR_INVALID_FUNCTION);
    }
}

Answer RequestService::scsiPort(DWORD code, const std::string& input, DWORD capacity) {
    const char* dev = "the miniport's SCSI port";
    switch (code) {
    case common::IOCTL_SCSI_MINIPORT: {
        // The request must decode and the output must hold kMiniportOutSize bytes before the drive
        // is looked up.
        auto request = common::decodeMiniportRescan(bytesOf(input));
        if (!request || capacity < common::kMiniportOutSize)
            return invalid(dev, code, input, "malformed SMP_RETURN_3F buffer");
        const int index = m_drives.findTarget(request->pathId, request->targetId);
        // A well-formed buffer naming no virtual drive is still a malformed request, so it also
        // gets ERROR_INVALID_PARAMETER.
        if (index < 0) return invalid(dev, code, input, "no virtual drive has that PathId and TargetId");
        m_drives.rescanDrive(static_cast<std::size_t>(index));
        m_audio.discsChanged();
        // The reply is the request buffer itself, cut to the output size, with only its ReturnCode
        // bytes changed.
        std::string out = input.substr(0, common::kMiniportOutSize);
        for (int i = 20; i < 24; ++i) out[i] = 0;  // ReturnCode: success
        return Answer{host::ERROR_SUCCESS, out};
    }
    case common::IOCTL_SCSI_PASS_THROUGH:
        // Pass-through needs an input of exactly kWaitBufferSize bytes and an output at least as
        // large.
        if (input.size() != common::kWaitBufferSize || !common::decodePassThrough(bytesOf(input)) ||
            capacity < common::kWaitBufferSize)
            return invalid(dev, code, input, "malformed SCSI_PASS_THROUGH buffer");
        return fail(host::ERROR_NOT_SUPPORTED);
    case common::IOCTL_SCSI_PASS_THROUGH_DIRECT:
        if (!common::decodeWriteBuffer(bytesOf(input)) || capacity < common::kDirectBufferSize)
            return invalid(dev, code, input, "malformed SCSI_PASS_THROUGH_DIRECT request");
        return fail(host::ERROR_NOT_SUPPORTED);
    default:
        logLine("unknown request " + hexCode(code) + " on the miniport's SCSI port");
        return fail(host::ERROR_INVALID_FUNCTION);
    }
}

Answer RequestService::drive(std::size_t index, DWORD code, const std::string& input, DWORD capacity) {
    // The log label is the drive's letter and a colon, as "E:".
    const std::string dev = std::string(1, m_drives.letter(index)) + ":";
    switch (code) {
    case common::IOCTL_SCSI_GET_ADDRESS: {
        if (!input.empty() || capacity < common::kScsiAddressSize)
            return invalid(dev, code, input, "needs no input and room for 8 bytes");
        const auto address = common::encodeScsiAddress(m_drives.drives()[index].address);
        return Answer{host::ERROR_SUCCESS, std::string(address.begin(), address.end())};
    }
    case IOCTL_CDROM_READ_TOC: {
        if (!input.empty()) return invalid(dev, code, input, "READ TOC takes no input");
        auto disc = m_drives.disc(index);
        if (!disc) return fail(host::ERROR_NOT_READY);
        // The TOC is encoded first so that its real size can be checked against the capacity; a
        // short buffer gets ERROR_INSUFFICIENT_BUFFER, not ERROR_INVALID_PARAMETER.
        std::string toc = encodeCdromToc(disc->toc());
        if (capacity < toc.size()) return fail(host::ERROR_INSUFFICIENT_BUFFER);
        return Answer{host::ERROR_SUCCESS, std::move(toc)};
    }
    case IOCTL_SOLDRIVE_READ_FILE: {
        auto offset = decodeReadFile(input);
        // Offset and capacity must be whole sectors and the capacity at most kMaxFileRead; a
        // capacity of 0 passes and reads nothing.
        if (!offset || *offset % kSectorSize != 0 || capacity % kSectorSize != 0 || capacity > kMaxFileRead)
            return invalid(dev, code, input, "reads must be whole 2048-byte sectors, at most 512 KiB");
        auto disc = m_drives.disc(index);
        if (!disc) return fail(host::ERROR_NOT_READY);
        const std::uint64_t size = disc->sizeBytes();
        // The read is clipped at the disc's end: with a 10240-byte disc, offset 8192 and capacity
        // 4096 gives 2048 bytes, and an offset at or past 10240 gives an empty, successful answer.
        const std::uint64_t n = *offset >= size ? 0 : std::min<std::uint64_t>(capacity, size - *offset);
        std::string out(n, '\0');
        if (auto st = disc->read(*offset, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()}); !st) {
            logLine("drive " + dev + " " + st.message());
            // A disc that was ejected during the read answers ERROR_NOT_READY; any other failed
            // read answers ERROR_SECTOR_NOT_FOUND.
            return fail(disc->ejected() ? host::ERROR_NOT_READY : host::ERROR_SECTOR_NOT_FOUND);
        }
        return Answer{host::ERROR_SUCCESS, std::move(out)};
    }
    default:
        return fail(host::ERROR_INVALID_FUNCTION);
    }
}

Answer RequestService::status(DWORD code, const std::string& input, DWORD capacity) {
    // Following the drive map reloads the letters first, then the source drive servers are rebuilt
    // for the new map.
    if (code == common::IOCTL_SOLDRIVE_FOLLOW_DRIVE_MAP) {
        if (!input.empty()) return invalid("the service device", code, input, "following the drive map takes no input");
        m_drives.followDriveMap();
        serveSourceDrives();
        return {};
    }
    // Any code other than these two is unknown on the service device.
    if (code != common::IOCTL_SOLDRIVE_STATUS) return fail(host::ERROR_INVALID_FUNCTION);
    if (!input.empty()) return invalid("the service device", code, input, "the status takes no input");
    common::ServiceStatus s;
    s.pid = static_cast<std::uint32_t>(::getpid());
    s.boot = m_boot.number;
    s.kind = m_boot.kind;
    s.scsiPort = m_boot.scsiPort;
    for (std::size_t i = 0; i < m_drives.drives().size(); ++i) {
        const auto& d = m_drives.drives()[i];
        // A drive without a disc is reported with an empty container path and a size of 0.
        common::ServiceDrive sd{m_drives.letter(i), d.slot, d.address, d.devicePath, {}, 0};
        if (auto disc = m_drives.disc(i)) {
            sd.container = disc->path().string();
            sd.sizeBytes = disc->sizeBytes();
        }
        s.drives.push_back(std::move(sd));
    }
    std::string out = common::encodeServiceStatus(s);
    // The status is encoded in full before the capacity check, so its real length decides
    // ERROR_INSUFFICIENT_BUFFER.
    if (capacity < out.size()) return fail(host::ERROR_INSUFFICIENT_BUFFER);
    return Answer{host::ERROR_SUCCESS, std::move(out)};
}

}  // namespace driver
