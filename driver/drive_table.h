#pragma once
// The virtual drives of the running service and the disc each presents.
//
// A rescan reads `ContainerFiles` and, for each drive, opens the container
// named in its assignment slot through the container reader. A slot that is
// empty, names no file, or names a file that is not a valid container leaves
// the drive empty; the reason is logged and nothing else happens. A drive
// whose slot still names the same, unchanged file keeps its disc, so a rescan
// of an untouched drive is no media change. A disc taken out is marked ejected
// at once, so no reader gets its data afterwards, and its file is closed when
// the last in-flight read returns.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/driver_requests.h"
#include "driver/block_cache.h"
#include "driver/disc.h"

namespace driver {

struct VirtualDrive {
    char letter = 0;              // 'C'..'Z' at boot; DriveTable::letter() has the current one
    int slot = 0;                 // assignment slot, 0..23
    common::ScsiAddress address;  // PathId 1 + slot / 8, TargetId slot % 8
    std::string devicePath;       // `\Device\SolvaneCd<slot>`, the raw target of the letter
};

// The device path of the drive in `slot`: stable across restarts, since the
// NT letter records under SYSTEM\DISK are keyed by it.
std::string drivePathForSlot(int slot);

class DriveTable {
public:
    // `slotLimit`: on the NT kind, the drive count read from the miniport's
    // service key at each rescan caps the slots served (nullopt: no cap).
    DriveTable(std::vector<VirtualDrive> drives, BlockCache& cache, unsigned readersPerDisc, bool ntKind);

    const std::vector<VirtualDrive>& drives() const { return m_drives; }
    // The drive's letter now: its boot letter until the drive map gives its
    // device another one (an NT letter change) and followDriveMap() is called.
    char letter(std::size_t index) const;
    // Gives each drive the letter whose DOS device is the drive's device path
    // in the drive map; a drive the map no longer names keeps its letter.
    // Safe while other threads serve requests.
    void followDriveMap();
    // Index of the drive with that letter (any case) / SCSI path and target; -1 when none.
    int findLetter(char wanted) const;
    int findTarget(std::uint8_t pathId, std::uint8_t targetId) const;

    // The disc drive `index` presents now, or nullptr when it is empty.
    std::shared_ptr<Disc> disc(std::size_t index) const;

    // Re-reads ContainerFiles and presents every drive's slot / only drive `index`.
    void rescanAll();
    void rescanDrive(std::size_t index);
    // Takes every disc out (service stop).
    void ejectAll();

    // Called with a drive's index after its disc changed (insert, eject,
    // media change) or its letter did, outside the table's locks; empty: no
    // observer.
    void setChangeObserver(std::function<void(std::size_t)> observer);

private:
    std::optional<int> ntSlotLimit() const;
    void present(std::size_t index, const std::string& field);
    void setDisc(std::size_t index, std::shared_ptr<Disc> disc);

    std::vector<VirtualDrive> m_drives;
    BlockCache& m_cache;
    unsigned m_readersPerDisc;
    bool m_ntKind;
    mutable std::mutex m_mutex;    // guards m_discs and m_letters
    std::vector<char> m_letters;
    std::mutex m_rescanMutex;      // one rescan at a time
    std::vector<std::shared_ptr<Disc>> m_discs;
    std::function<void(std::size_t)> m_observer;  // guarded by m_mutex
};

}  // namespace driver
