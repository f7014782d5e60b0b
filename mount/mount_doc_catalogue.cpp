// The catalogue half of the document: loading it from the registry and the
// watched shares, adding entries, restoring and re-synchronising the drive
// assignments, and storing the catalogue at the end.

#include <cctype>

#include "host/root/root_lock.h"
#include "mount/find_files.h"
#include "mount/messages.h"
#include "mount/mount_doc.h"
#include "mount/strings.h"
#include "mount/upper_case.h"

namespace mount {
namespace {

}  // namespace

// The key is the upper-cased path, so "c:\images\game.twk" and "C:\IMAGES\GAME.TWK" find the same
// index; a path never added gives -1.
int CMountDoc::FindEntry(std::string_view path) const {
    auto it = m_indexByPath.find(upperCase(path));
    return it == m_indexByPath.end() ? -1 : it->second;
}

// Erasing an entry moves every later entry down by one, so the whole map is rebuilt. With three
// entries, erasing index 0 makes the old index 2 map to 1.
void CMountDoc::ReindexEntries() {
    m_indexByPath.clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_indexByPath.emplace(upperCase(m_entries[i]->m_path), static_cast<int>(i));
}

// True means refused. Callers skip the path, and the message names it.
bool CMountDoc::RefuseSemicolon(std::string_view path) {
    if (path.find(';') == std::string_view::npos) return false;
    ShowMessage(m_messages, IDS_PATH_HAS_SEMICOLON, {path});
    return true;
}

// The default letter is kept only when the drive list has a unit for it; 0 or an unknown letter is
// stored as a blank. The index is taken before push_back, so it equals the new entry's position.
int CMountDoc::AppendEntry(const std::string& path, char defaultLetter) {
    auto entry = std::make_unique<CContainerEntry>(path);
    entry->ReadHeader();
    entry->SetIconPath();
    entry->m_defaultDrive = defaultLetter && m_drives.unitOf(defaultLetter) >= 0 ? defaultLetter : ' ';
    const int index = EntryCount();
    m_indexByPath.emplace(upperCase(path), index);
    m_entries.push_back(std::move(entry));
    return index;
}

// A path known under any case is skipped, along with the letter at its position. The result is
// always true.
bool CMountDoc::AddEntries(std::string_view paths, std::string_view defaults) {
    for (const common::CatalogueEntry& item : common::parseCatalogue(paths, defaults))
        if (FindEntry(item.path) < 0) AppendEntry(item.path, item.defaultLetter);
    return true;
}

void CMountDoc::AddFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        if (!RefuseSemicolon(path) && FindEntry(path) < 0) AppendEntry(path, 0);
}

// ContainerIndex paths are paired by position with the letters of Default Mounts.
void CMountDoc::LoadCatalogue() {
    AddEntries(common::readProductString(common::kContainerIndex), common::readProductString(common::kDefaultMounts));
    SearchWatchedShares();
}

void CMountDoc::SearchWatchedShares() {
    const std::string shares = common::readProductString(common::kWatchedShares);
    // A value of zero or one character counts as no shares.
    if (shares.size() <= 1) return;
    CFindFiles search;
    for (std::string share : common::splitPathList(shares)) {
        if (share.back() != '\\') share += '\\';
        search.SearchFolder(share);
    }
    // The search results go through AddFiles, so paths holding ';' and known paths are dropped
    // there.
    AddFiles(search.Collected());
    RefreshContainerView();
}

// Each non-empty slot goes to the first unit whose slotOf for this system kind equals it.
// InsertByPath adds a container the catalogue does not know yet.
void CMountDoc::RestoreAssignments() {
    const common::SlotTable slots = common::parseContainerFiles(common::readProductString(common::kContainerFiles));
    for (int slot = 0; slot < common::kSlotCount; ++slot) {
        const std::string& path = slots[static_cast<std::size_t>(slot)];
        if (path.empty()) continue;
        // A slot without a drive is ignored rather than given to any free drive.
        for (int unit = 0; unit < m_drives.count(); ++unit) {
            if (m_drives.slotOf(unit, m_kind) != slot) continue;
            InsertByPath(path, unit);
            break;
        }
    }
}

// The lock covers the formatting and both writes. A blank default is handed over as 0. If
// formatting fails, neither value is written.
void CMountDoc::StoreCatalogue() {
    host::RootLock productKey(common::kProductKeyLock);
    std::vector<common::CatalogueEntry> catalogue;
    catalogue.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        catalogue.push_back({entry->m_path, entry->m_defaultDrive == ' ' ? char(0) : entry->m_defaultDrive});
    std::string index, defaults;
    if (!common::formatCatalogue(catalogue, &index, &defaults)) return;
    StoreValue(common::kContainerIndex, index);
    StoreValue(common::kDefaultMounts, defaults);
}

void CMountDoc::OnNewDocument() {
    Refresh();
    m_initialised = true;
}

// Example: NumberofCDROMs 3 with drives D and E gives false, and with `report` set the message is
// shown.
bool CMountDoc::CheckDriveCount(bool report) {
    m_drivesUsable = common::readProductDword(common::kNumberofCDROMs) == static_cast<host::DWORD>(m_drives.count());
    if (!m_drivesUsable && report) ShowMessage(m_messages, IDS_DRIVE_COUNT_CHANGED);
    return m_drivesUsable;
}

long CMountDoc::OnCatalogueReload() {
    LoadCatalogue();
    Refresh();
    RescanUnit(-1);
    OnResyncAssignments();
    return 0;
}

// Equal texts mean ContainerFiles still holds this document's own last write, so nothing is
// re-read.
bool CMountDoc::OnResyncAssignments(bool deferRefresh) {
    const std::string stored = common::readProductString(common::kContainerFiles);
    std::string mine;
    WriteAssignments(&mine);
    if (stored == mine) return false;
    // Every unit is cleared and filled again: the views refresh once for all
    // of it, not after each step (a refresh rebuilds the whole container list).
    ++m_refreshHolds;
    // Every unit is emptied first so RestoreAssignments fills drives that start empty. The hold is
    // released before FlushRefresh so the flush can refresh the views.
    for (int unit = 0; unit < m_drives.count(); ++unit) ClearUnit(unit);
    RestoreAssignments();
    --m_refreshHolds;
    if (!deferRefresh) FlushRefresh();
    return true;
}

// Headers are re-read first, so the reload and the views show the files' current contents.
void CMountDoc::OnRefreshCommand() {
    for (const auto& entry : m_entries) entry->ReadHeader();
    OnCatalogueReload();
}

}  // namespace mount
