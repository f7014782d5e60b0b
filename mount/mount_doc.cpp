// The assignment half of the document: inserting, ejecting and storing which
// container each drive holds. Loading and storing the catalogue, and the
// re-synchronisation with outside changes, are in mount_doc_catalogue.cpp.

#include "mount/mount_doc.h"

#include "container/format.h"
#include "host/root/root_lock.h"
#include "mount/messages.h"
#include "mount/registry_writes.h"
#include "mount/strings.h"

namespace mount {

// The drive list is found first, and m_inUnit gets one null slot per drive. Assign indexes that
// table, so it must be sized before RestoreAssignments runs.
CMountDoc::CMountDoc(host::MessageBoxPort& messages, host::DWORD systemKind)
    : m_messages(messages), m_kind(systemKind) {
    m_drives = common::FindVirtualDrives(m_kind);
    m_inUnit.assign(static_cast<std::size_t>(m_drives.count()), nullptr);
    LoadCatalogue();
    RestoreAssignments();
}

// The catalogue is stored whenever the document is destroyed.
CMountDoc::~CMountDoc() { StoreCatalogue(); }

void CMountDoc::ReloadDrives() {
    // Old unit numbers index the old drive table, so every entry is detached before the table is
    // replaced.
    for (auto& entry : m_entries) entry->m_unit = -1;
    m_drives = common::FindVirtualDrives(m_kind);
    m_inUnit.assign(static_cast<std::size_t>(m_drives.count()), nullptr);
    CheckDriveCount(false);
    RestoreAssignments();
    Refresh();
}

// An out-of-range index gives null, so a -1 from FindEntry can be passed straight in.
CContainerEntry* CMountDoc::Entry(int index) const {
    if (index < 0 || index >= EntryCount()) return nullptr;
    return m_entries[static_cast<std::size_t>(index)].get();
}

CContainerEntry* CMountDoc::EntryInUnit(int unit) const {
    if (unit < 0 || unit >= m_drives.count()) return nullptr;
    return m_inUnit[static_cast<std::size_t>(unit)];
}

bool CMountDoc::UnitHasEntry(int unit) const { return EntryInUnit(unit) != nullptr; }

// Gives the lowest unit with no entry, or -1 when every drive is occupied.
int CMountDoc::FirstFreeUnit() const {
    for (int unit = 0; unit < m_drives.count(); ++unit)
        if (!UnitHasEntry(unit)) return unit;
    return -1;
}

// The old slot is cleared only if it still points at this entry. A unit of -1, or one out of
// range, sets m_unit but no slot. Example: an entry in unit 2 assigned to 0 leaves slot 2 null and
// slot 0 pointing at the entry.
void CMountDoc::Assign(CContainerEntry& entry, int unit) {
    if (CContainerEntry* old = EntryInUnit(entry.m_unit); old == &entry)
        m_inUnit[static_cast<std::size_t>(entry.m_unit)] = nullptr;
    entry.m_unit = unit;
    if (unit >= 0 && unit < m_drives.count()) m_inUnit[static_cast<std::size_t>(unit)] = &entry;
}

// While refreshes are held, only a stale flag is set; FlushRefresh does the refresh later.
void CMountDoc::RefreshContainerView() {
    if (m_refreshHolds > 0) m_staleContainers = true;
    else if (m_containerView) m_containerView->Refresh();
}

void CMountDoc::RefreshAfterAssignment() {
    if (m_refreshHolds > 0) return void(m_staleAssignments = true);
    if (m_driveView) m_driveView->Refresh();
    if (m_containerView && m_containerView->ShowsDetails()) m_containerView->Refresh();
}

void CMountDoc::Refresh() {
    if (m_refreshHolds > 0) {
        m_staleAssignments = m_staleContainers = true;
        return;
    }
    m_staleAssignments = m_staleContainers = false;
    if (m_driveView) m_driveView->Refresh();
    RefreshContainerView();
}

// Does nothing and returns false while held or when nothing is stale. When only the assignments
// are stale, the container view is refreshed too, but only if it shows details.
bool CMountDoc::FlushRefresh() {
    if (m_refreshHolds > 0 || (!m_staleAssignments && !m_staleContainers)) return false;
    const bool containers = m_staleContainers || (m_containerView && m_containerView->ShowsDetails());
    if (m_staleAssignments && m_driveView) m_driveView->Refresh();
    m_staleAssignments = m_staleContainers = false;
    if (containers && m_containerView) m_containerView->Refresh();
    return true;
}

// Refreshes even when the unit was empty; the result tells whether it held an entry.
bool CMountDoc::ClearUnit(int unit) {
    CContainerEntry* entry = EntryInUnit(unit);
    if (entry) Assign(*entry, -1);
    RefreshAfterAssignment();
    return entry != nullptr;
}

// Gives the unit the entry held, which is -1 if the path is unknown or the entry was in no drive.
// Nothing is written or refreshed here.
int CMountDoc::EjectByPath(std::string_view path) {
    CContainerEntry* entry = Entry(FindEntry(path));
    if (!entry) return -1;
    const int unit = entry->m_unit;
    Assign(*entry, -1);
    return unit;
}

void CMountDoc::RescanUnit(int unit) { common::RescanUnit(m_drives, m_kind, unit, UnitHasEntry(unit)); }

// Each unit's entry goes into the slot slotOf gives; a unit whose slot is outside the table is
// skipped. With `out` the text is returned instead of stored.
void CMountDoc::WriteAssignments(std::string* out) {
    common::SlotTable slots;
    for (int unit = 0; unit < m_drives.count(); ++unit) {
        const CContainerEntry* entry = EntryInUnit(unit);
        const int slot = m_drives.slotOf(unit, m_kind);
        if (entry && slot >= 0 && slot < common::kSlotCount) slots[static_cast<std::size_t>(slot)] = entry->m_path;
    }
    std::string text = common::formatContainerFiles(slots, m_drives.count());
    if (out)
        *out = std::move(text);
    else
        StoreValue(common::kContainerFiles, text);
}

// A failure is shown once per value name until that value is written successfully again.
// m_writeFailed stays set after any failure.
bool CMountDoc::StoreValue(std::string_view name, std::string_view text) {
    host::LONG rc = host::ERROR_SUCCESS;
    if (common::writeProductString(name, text, &rc)) {
        m_failingValues.erase(std::string(name));
        return true;
    }
    m_writeFailed = true;
    if (m_failingValues.insert(std::string(name)).second) ShowWriteFailure(m_messages, ProductValueName(name), rc);
    return false;
}

// Returns the unit used, or -1. A negative unit means the entry's default drive, or failing that
// the first free drive.
int CMountDoc::InsertEntry(int index, int unit) {
    if (unit >= m_drives.count()) return -1;
    if (m_initialised && !m_drivesUsable) {
        ShowMessage(m_messages, IDS_DRIVE_COUNT_CHANGED);
        return -1;
    }
    CContainerEntry* entry = Entry(index);
    if (!entry) return -1;
    if (!entry->CheckAvailable()) {
        ShowMessage(m_messages, IDS_UNAVAILABLE);
        // A container lost since the last run must leave its drive empty.
        if (!m_initialised) {
            WriteAssignments();
            RescanUnit(unit);
        }
        return -1;
    }
    if (unit < 0) {
        unit = m_drives.unitOf(entry->m_defaultDrive);
        if (unit < 0) unit = FirstFreeUnit();
        if (unit < 0) {
            ShowMessage(m_messages, IDS_NO_DRIVE_AVAILABLE);
            return -1;
        }
    }
    // The occupied target, and then the entry's previous drive, are each emptied, written and
    // rescanned before the new assignment. If the entry already sits in the target, the first step
    // detaches it and the second is skipped.
    if (UnitHasEntry(unit)) {
        ClearUnit(unit);
        WriteAssignments();
        RescanUnit(unit);
    }
    if (entry->m_unit >= 0) {
        const int previous = entry->m_unit;
        ClearUnit(previous);
        WriteAssignments();
        RescanUnit(previous);
    }
    Assign(*entry, unit);
    // The default letter moves to this drive only when the old default is not among the current
    // drives.
    if (m_drives.unitOf(entry->m_defaultDrive) < 0) entry->m_defaultDrive = m_drives.letterOf(unit);
    WriteAssignments();
    RefreshAfterAssignment();
    return unit;
}

// Inserts a path already in the list. An unknown path that is a container file is appended first,
// and the container view is refreshed because the list grew.
int CMountDoc::InsertByPath(std::string_view path, int unit) {
    if (RefuseSemicolon(path)) return -1;
    if (int index = FindEntry(path); index >= 0) return InsertEntry(index, unit);
    if (!IsContainerFile(path)) return -1;
    const int index = AppendEntry(std::string(path), 0);
    const int result = InsertEntry(index, unit);
    RefreshContainerView();
    return result;
}

bool CMountDoc::SetDefaultDrive(int index, int unit) {
    CContainerEntry* entry = Entry(index);
    const char letter = m_drives.letterOf(unit);
    if (!entry || !letter) return false;
    entry->m_defaultDrive = letter;
    return true;
}

// A write result of 0 succeeds and 1 shows the sharing-violation message; any other value fails
// silently. The stored text is cut to kDescriptionBytes - 1 bytes.
bool CMountDoc::SetDescription(int index, std::string_view text) {
    CContainerEntry* entry = Entry(index);
    if (!entry) return false;
    switch (WriteDescription(entry->m_path, text)) {
    case 0:
        break;
    case 1:
        ShowMessage(m_messages, IDS_SHARING_VIOLATION);
        return false;
    default:
        return false;
    }
    entry->m_description = std::string(container::cutText(text, container::kDescriptionBytes - 1));
    Refresh();
    return true;
}

// The product-key lock is held across the resync, the insert and the rescan, and the rescan runs
// only when the insert succeeded.
int CMountDoc::InsertLocked(const std::function<int()>& insert) {
    host::RootLock productKey(common::kProductKeyLock);
    OnResyncAssignments();  // another program's change since the watcher last looked
    const int result = insert();
    if (result >= 0) RescanUnit(result);
    return result;
}

int CMountDoc::OnInsertCommand(int index, int unit) {
    return InsertLocked([&] { return InsertEntry(index, unit); });
}

int CMountDoc::OnInsertPathCommand(std::string_view path, int unit) {
    return InsertLocked([&] { return InsertByPath(path, unit); });
}

// Units outside the drive list are ignored before the lock is taken.
void CMountDoc::OnEjectCommand(int unit) {
    if (unit < 0 || unit >= m_drives.count()) return;
    host::RootLock productKey(common::kProductKeyLock);
    OnResyncAssignments();
    ClearUnit(unit);
    WriteAssignments();
    RescanUnit(unit);
}

}  // namespace mount
