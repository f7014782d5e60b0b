// The Linux optical-drive backend: the table of contents through the kernel's
// CD-ROM ioctls, cooked reads with pread on the device, raw reads with a
// READ CD command through SG_IO. Kept small: it needs real hardware, which
// the test machines lack, so everything above it is tested on images.

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/drives/cd_drive.h"

namespace host::cd {

namespace {

LONG errorOf(int err) {
    switch (err) {
        case ENOMEDIUM: return ERROR_NOT_READY;
        case EIO: return ERROR_CRC;
        case EINVAL: return ERROR_SECTOR_NOT_FOUND;
        default: return ERROR_GEN_FAILURE;
    }
}

class LinuxDrive : public CdDrive {
public:
    LinuxDrive(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}
    ~LinuxDrive() override { ::close(m_fd); }

    LONG readToc(Toc* toc) override {
        cdrom_tochdr header{};
        if (::ioctl(m_fd, CDROMREADTOCHDR, &header) != 0) return ERROR_NOT_READY;
        Toc t;
        t.firstTrack = header.cdth_trk0;
        t.lastTrack = header.cdth_trk1;
        for (int n = header.cdth_trk0; n <= header.cdth_trk1 + 1; ++n) {
            cdrom_tocentry entry{};
            entry.cdte_track = static_cast<__u8>(n > header.cdth_trk1 ? CDROM_LEADOUT : n);
            entry.cdte_format = CDROM_LBA;
            if (::ioctl(m_fd, CDROMREADTOCENTRY, &entry) != 0) return ERROR_NOT_READY;
            auto lba = static_cast<std::uint32_t>(entry.cdte_addr.lba);
            if (entry.cdte_track == CDROM_LEADOUT) t.leadOutLba = lba;
            else t.tracks.push_back(TocTrack{entry.cdte_track, entry.cdte_ctrl, entry.cdte_adr, lba, 1});
        }
        cdrom_multisession multi{};
        multi.addr_format = CDROM_LBA;
        if (::ioctl(m_fd, CDROMMULTISESSION, &multi) == 0 && multi.xa_flag && multi.addr.lba > 0) {
            t.lastSessionStart = static_cast<std::uint32_t>(multi.addr.lba);
            for (auto& track : t.tracks)
                if (track.startLba >= t.lastSessionStart) track.session = 2;
        }
        *toc = std::move(t);
        return ERROR_SUCCESS;
    }

    LONG readCooked(std::uint32_t lba, unsigned char* out) override {
        ssize_t got = ::pread(m_fd, out, 2048, static_cast<off_t>(lba) * 2048);
        return got == 2048 ? ERROR_SUCCESS : errorOf(got < 0 ? errno : EINVAL);
    }

    // READ CD (0xBE): expected sector type 1 (CD-DA) or 0 (any), one sector,
    // with sync, headers, user data and EDC/ECC (flags 0xF8).
    LONG readRaw(std::uint32_t lba, RawMode mode, unsigned char* out) override {
        unsigned char cdb[12] = {0xBE, static_cast<unsigned char>(mode == RawMode::Cdda ? 0x04 : 0x00),
                                 static_cast<unsigned char>(lba >> 24), static_cast<unsigned char>(lba >> 16),
                                 static_cast<unsigned char>(lba >> 8), static_cast<unsigned char>(lba), 0, 0, 1,
                                 static_cast<unsigned char>(mode == RawMode::Cdda ? 0x10 : 0xF8), 0, 0};
        unsigned char sense[32] = {};
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.cmdp = cdb;
        io.cmd_len = sizeof cdb;
        io.dxfer_direction = SG_DXFER_FROM_DEV;
        io.dxferp = out;
        io.dxfer_len = 2352;
        io.sbp = sense;
        io.mx_sb_len = sizeof sense;
        io.timeout = 20000;
        if (::ioctl(m_fd, SG_IO, &io) != 0) return errorOf(errno);
        if (io.status != 0 || io.host_status != 0 || io.driver_status != 0) {
            // Sense key 5 (illegal request): wrong sector type or address.
            return (sense[2] & 0x0F) == 5 ? ERROR_INVALID_FUNCTION : ERROR_CRC;
        }
        return io.resid == 0 ? ERROR_SUCCESS : ERROR_CRC;
    }

    std::string describe() const override { return m_path.string(); }

private:
    int m_fd;
    std::filesystem::path m_path;
};

}  // namespace

std::unique_ptr<CdDrive> openLinuxDrive(const std::filesystem::path& device, std::string* error) {
    int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open CD drive " + device.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<LinuxDrive>(fd, device);
}

}  // namespace host::cd
