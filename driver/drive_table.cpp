/*
 * Keeps each virtual drive's current letter and the disc it presents, both guarded by one mutex so
 * request threads can read them while rescans and letter moves run. A rescan reads the container
 * assignments and, on the NT kind, caps the slots by the miniport's drive count. It hands each
 * drive's field to present(), which opens the container or logs why the drive stays empty. Every
 * disc swap goes through setDisc(), which marks the old disc ejected and calls the change observer
 * after the lock is released; followDriveMap() calls the observer for each drive whose letter
 * moved.
 */
#include "driver/drive_table.h"

#include "common/product_key.h"
#include "driver/log.h"
#include "host/drives/dos_path.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"

namespace driver {

// The slot number is appended without padding: slot 3 gives \Device\SolvaneCd3 and slot 12 gives
// \Device\SolvaneCd12.
std::string drivePathForSlot(int slot) { return "\\Device\\SolvaneCd" + std::to_string(slot); }

// m_discs starts with one null entry per drive, so every drive starts empty and its indices line
// up with m_drives.
DriveTable::DriveTable(std::vector<VirtualDrive> drives, BlockCache& cache, unsigned readersPerDisc, bool ntKind)
    : m_drives(std::move(drives)), m_cache(cache), m_readersPerDisc(readersPerDisc), m_ntKind(ntKind),
      m_discs(m_drives.size()) {
    for (const auto& d : m_drives) m_letters.push_back(d.letter);
}

char DriveTable::letter(std::size_t index) const {
    std::lock_guard lock(m_mutex);
    return index < m_letters.size() ? m_letters[index] : 0;
}

void DriveTable::followDriveMap() {
    // The letters are copied under the lock and the host is probed without it, so letter() callers
    // are not held up by up to 26 queries per drive.
    std::vector<char> letters = [this] {
        std::lock_guard lock(m_mutex);
        return m_letters;
    }();
    for (std::size_t i = 0; i < m_drives.size(); ++i) {
        for (char c = 'A'; c <= 'Z'; ++c) {
            const char name[3] = {c, ':', 0};
            char target[260];
            // A failed query, or a target other than this drive's device path, skips the letter;
            // when no letter matches, the drive keeps its old one.
            if (host::QueryDosDevice(name, target, sizeof target) == 0 || m_drives[i].devicePath != target) continue;
            if (letters[i] != c)
                logLine("drive " + std::string(1, letters[i]) + ": is now " + std::string(1, c) + ":");
            letters[i] = c;
            break;
        }
    }
    std::vector<std::size_t> moved;
    // The observer is copied under the lock and called after it is released, so an observer that
    // calls letter() or disc() does not deadlock on the non-recursive mutex.
    std::function<void(std::size_t)> observer;
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < letters.size(); ++i)
            if (letters[i] != m_letters[i]) moved.push_back(i);
        m_letters = std::move(letters);
        observer = m_observer;
    }
    // A drive that moved shows its disc's files under its new letter.
    if (observer)
        for (std::size_t i : moved) observer(i);
}

int DriveTable::findLetter(char wanted) const {
    // Only 'a'..'z' are raised, so 'e' finds drive E; any other character is compared as it is.
    const char upper = static_cast<char>(wanted >= 'a' && wanted <= 'z' ? wanted - 'a' + 'A' : wanted);
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_letters.size(); ++i)
        if (m_letters[i] == upper) return static_cast<int>(i);
    return -1;
}

int DriveTable::findTarget(std::uint8_t pathId, std::uint8_t targetId) const {
    // No lock is taken because m_drives is never changed after construction.
    for (std::size_t i = 0; i < m_drives.size(); ++i)
        if (m_drives[i].address.pathId == pathId && m_drives[i].address.targetId == targetId)
            return static_cast<int>(i);
    return -1;
}

std::shared_ptr<Disc> DriveTable::disc(std::size_t index) const {
    std::lock_guard lock(m_mutex);
    return index < m_discs.size() ? m_discs[index] : nullptr;
}

std::optional<int> DriveTable::ntSlotLimit() const {
    // nullopt means no cap: not the NT kind, no service key, or no count value. A stored count
    // above kSlotCount is cut to kSlotCount.
    if (!m_ntKind) return std::nullopt;
    auto key = host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kMiniportServiceKey);
    if (!key) return std::nullopt;
    auto count = key.dword(common::kNumberofCDROMs);
    if (!count) return std::nullopt;
    return static_cast<int>(std::min<host::DWORD>(*count, common::kSlotCount));
}

void DriveTable::rescanAll() {
    std::lock_guard rescan(m_rescanMutex);
    const auto slots = common::parseContainerFiles(common::readProductString(common::kContainerFiles));
    const auto limit = ntSlotLimit();
    for (std::size_t i = 0; i < m_drives.size(); ++i) {
        const int slot = m_drives[i].slot;
        // A slot at or beyond the limit is given an empty field. With a limit of 2, slots 2 and up
        // present no disc.
        present(i, limit && slot >= *limit ? std::string() : slots[static_cast<std::size_t>(slot)]);
    }
}

void DriveTable::rescanDrive(std::size_t index) {
    if (index >= m_drives.size()) return;
    // Only one rescan runs at a time, so present()'s comparison sees the disc the previous rescan
    // installed.
    std::lock_guard rescan(m_rescanMutex);
    const auto slots = common::parseContainerFiles(common::readProductString(common::kContainerFiles));
    const auto limit = ntSlotLimit();
    const int slot = m_drives[index].slot;
    if (limit && slot >= *limit)
        logLine("drive " + std::string(1, letter(index)) + ": slot " + std::to_string(slot) +
                " is beyond NumberofCDROMs (" + std::to_string(*limit) + "); presenting no disc");
    present(index, limit && slot >= *limit ? std::string() : slots[static_cast<std::size_t>(slot)]);
}

void DriveTable::ejectAll() {
    for (std::size_t i = 0; i < m_drives.size(); ++i) setDisc(i, nullptr);
}

void DriveTable::setChangeObserver(std::function<void(std::size_t)> observer) {
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void DriveTable::setDisc(std::size_t index, std::shared_ptr<Disc> disc) {
    std::shared_ptr<Disc> old;
    std::function<void(std::size_t)> observer;
    {
        std::lock_guard lock(m_mutex);
        // The same pointer, including null for null, returns before any eject or notification, so
        // ejectAll() on empty drives notifies nobody.
        if (m_discs[index] == disc) return;
        old = std::exchange(m_discs[index], std::move(disc));
        observer = m_observer;
    }
    if (old) old->eject();
    if (observer) observer(index);
}

void DriveTable::present(std::size_t index, const std::string& field) {
    const std::string drive = "drive " + std::string(1, letter(index)) + ": ";
    const auto current = disc(index);
    // Removal is logged only when a disc was there, so repeated rescans of an empty slot stay
    // quiet.
    if (field.empty()) {
        if (current) logLine(drive + "no disc (slot " + std::to_string(m_drives[index].slot) + " is empty)");
        setDisc(index, nullptr);
        return;
    }
    host::LONG error = host::ERROR_SUCCESS;
    const auto hostPath = host::DosPath::toHost(field, &error);
    if (!hostPath) {
        logLine(drive + "no disc: \"" + field + "\" names no file (error " + std::to_string(error) + ")");
        setDisc(index, nullptr);
        return;
    }
    // The same path with an unchanged file identity keeps the current disc, so no media change is
    // reported; a rewritten file is reopened.
    if (current && current->path() == *hostPath && identifyFile(*hostPath) == current->identity()) return;
    auto opened = Disc::open(*hostPath, m_cache, m_readersPerDisc);
    if (!opened) {
        logLine(drive + "no disc: " + opened.message());
        setDisc(index, nullptr);
        return;
    }
    logLine(drive + "presents " + field + " (" + std::to_string((*opened)->sectorCount()) + " sectors)");
    setDisc(index, std::move(*opened));
}

}  // namespace driver
