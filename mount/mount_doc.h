#pragma once
// CMountDoc: the mount manager's document. It owns the catalogue of known
// container files (one CContainerEntry each, the position in the list being
// the entry's index) and the drive list, and carries out every change of the
// assignment of containers to virtual drives. Each change is stored in
// ContainerFiles and followed by a rescan request for the unit; the catalogue
// itself is stored in ContainerIndex and Default Mounts when the document
// ends. The two panes watch the document through the view interfaces below.
//
// Invariants: no two entries share a path (compared without regard to case);
// no two entries share a unit other than -1; a default drive is a letter of
// the drive list or a blank. No path in the catalogue holds ';', which the
// registry layouts use as their separator.
//
// Everything runs on one thread (the user-interface thread); the registry
// watcher only sends it message 0x664. The Insert and Eject commands hold the
// product key lock (common::kProductKeyLock) and first adopt what other
// programs stored, so their change is made to the current assignments; the
// command line holds the lock for the document's whole life.

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/drive_discovery.h"
#include "common/product_key.h"
#include "host/win/message_box.h"
#include "mount/container_entry.h"

namespace mount {

// The drive list pane (one row per drive with the container it holds).
class DriveListView {
public:
    virtual ~DriveListView() = default;
    virtual void Refresh() = 0;
};

// The container list pane (one row per catalogue entry).
class ContainerListView {
public:
    virtual ~ContainerListView() = default;
    virtual void Refresh() = 0;
    // True while the pane shows the report with its columns.
    virtual bool ShowsDetails() const = 0;
    // The entry is leaving the catalogue: its row goes (a refresh never
    // removes rows). Called before the entry is destroyed.
    virtual void RemoveEntry(const CContainerEntry*) {}
};

class CMountDoc {
public:
    // Builds the drive list for `systemKind`, loads the catalogue
    // (ContainerIndex, Default Mounts, watched shares) and restores the
    // assignments from ContainerFiles. Messages go to `messages`, which must
    // outlive the document.
    CMountDoc(host::MessageBoxPort& messages, host::DWORD systemKind);
    // Stores the catalogue (ContainerIndex and Default Mounts).
    ~CMountDoc();
    CMountDoc(const CMountDoc&) = delete;
    CMountDoc& operator=(const CMountDoc&) = delete;

    // --- the catalogue's operations ---------------------------------------

    // Puts entry `index` into `unit` (negative: its default drive, else the
    // first free one). Returns the unit, or -1 with the catalogue unchanged
    // (messages 61239, 61238, 61220 as the case may be). The caller asks for
    // the rescan of the returned unit.
    int InsertEntry(int index, int unit);
    // InsertEntry for the entry of `path`, adding a container not yet known
    // first. -1 when the file is no container, or (with a message) when the
    // path holds ';'.
    int InsertByPath(std::string_view path, int unit);
    // Adds an entry for each ';'-separated path not yet in the catalogue;
    // `defaults` holds the default letter at each path's position.
    bool AddEntries(std::string_view paths, std::string_view defaults = {});
    // Adds each path not yet known; a path holding ';' is refused with a
    // message. For the Find and Add commands and dropped files, whose callers
    // have applied the container test.
    void AddFiles(const std::vector<std::string>& paths);
    // Empties `unit`; whether an entry was in it.
    bool ClearUnit(int unit);
    // Takes the entry of `path` out of its drive; its former unit or -1.
    int EjectByPath(std::string_view path);
    int FirstFreeUnit() const;
    bool UnitHasEntry(int unit) const;
    bool SetDefaultDrive(int index, int unit);
    // Writes the description into the container file and the entry
    // (61228 when the file is read-only or in use).
    bool SetDescription(int index, std::string_view text);
    // The ContainerFiles text of the current assignments: into *out when
    // given, else stored in the registry.
    void WriteAssignments(std::string* out = nullptr);
    void Refresh();
    // Asks the drive service to present what ContainerFiles names for `unit`.
    void RescanUnit(int unit);

    // --- commands ------------------------------------------------------------

    // Insert (32773): InsertEntry, then the rescan of the unit it returns.
    int OnInsertCommand(int index, int unit);
    // The same for a container named by path (a drag onto a drive row),
    // adding it to the catalogue when it is not there.
    int OnInsertPathCommand(std::string_view path, int unit);
    // Eject (32774): empties the unit, stores and rescans it.
    void OnEjectCommand(int unit);
    // Delete (32775) of entry `index`: when the container is in a drive asks
    // 61227 (No: nothing changes) and ejects it; removes the entry, stores the
    // assignments and the catalogue, rescans the former unit, then deletes the
    // container's audio track files (only from its own folder), the container
    // and its icon file (failures unreported). True when the entry went.
    bool DeleteEntry(int index);

    // --- start, end and outside changes -------------------------------------

    // The new-document step: refreshes both views and marks the document
    // initialised (from then on inserts check the drive count).
    void OnNewDocument();
    // The frame's drive count check: NumberofCDROMs against the drives found.
    // Sets "drives usable" and returns it; on a mismatch shows 61239 when
    // `report` is set.
    bool CheckDriveCount(bool report = true);
    // Message 0x663: reload the catalogue and the watched shares, redraw,
    // rescan with no unit, then the re-synchronisation of 0x664. Returns 0.
    long OnCatalogueReload();
    // Message 0x664: adopt ContainerFiles when it differs from the catalogue's
    // own assignments. True when something was re-read. The views refresh
    // once for the whole change, at the end, or with `deferRefresh` not until
    // FlushRefresh (the frame joins a burst of messages into one refresh).
    bool OnResyncAssignments(bool deferRefresh = false);
    // Refreshes the views that a deferred change left out of date. False
    // when none were.
    bool FlushRefresh();
    // After the drive service restarted (a changed drive count): finds the
    // drives again, checks their count (no message) and restores the
    // assignments from ContainerFiles onto them.
    void ReloadDrives();
    // Refresh command (F5): re-reads every entry's header, then 0x663.
    void OnRefreshCommand();
    // Stores ContainerIndex and Default Mounts (upper case).
    void StoreCatalogue();
    // True once any registry write of this document has failed (each
    // failure was shown, naming the value, when it happened).
    bool WriteFailed() const { return m_writeFailed; }

    // --- state --------------------------------------------------------------

    int EntryCount() const { return static_cast<int>(m_entries.size()); }
    CContainerEntry* Entry(int index) const;
    // Index of the entry with `path` (without regard to case), or -1.
    int FindEntry(std::string_view path) const;
    CContainerEntry* EntryInUnit(int unit) const;
    const common::DriveList& Drives() const { return m_drives; }
    common::DriveList& Drives() { return m_drives; }
    host::DWORD SystemKind() const { return m_kind; }
    host::MessageBoxPort& Messages() const { return m_messages; }
    bool IsInitialised() const { return m_initialised; }
    bool DrivesUsable() const { return m_drivesUsable; }
    void SetDrivesUsable(bool usable) { m_drivesUsable = usable; }

    // Where Delete puts a container's files: true when `file` went there (the
    // desktop's trash, so it can be restored); false, or none set, deletes
    // the file outright.
    void SetFileDisposal(std::function<bool(const std::filesystem::path& file)> disposal) {
        m_disposal = std::move(disposal);
    }

    void SetDriveView(DriveListView* view) { m_driveView = view; }
    void SetContainerView(ContainerListView* view) { m_containerView = view; }

private:
    void LoadCatalogue();
    void SearchWatchedShares();
    void RestoreAssignments();
    // Appends an entry for `path` with its header read; returns its index.
    int AppendEntry(const std::string& path, char defaultLetter);
    bool RefuseSemicolon(std::string_view path);
    // Rebuilds the path index after an entry left the list.
    void ReindexEntries();
    void Assign(CContainerEntry& entry, int unit);
    void RefreshAfterAssignment();
    void RefreshContainerView();
    // Runs `insert` under the product key lock after adopting others'
    // changes, then rescans the unit it returns.
    int InsertLocked(const std::function<int()>& insert);
    // Stores product key value `name`; a failure is shown (once while the
    // value keeps failing) and remembered for WriteFailed.
    bool StoreValue(std::string_view name, std::string_view text);

    host::MessageBoxPort& m_messages;
    host::DWORD m_kind;
    common::DriveList m_drives;
    std::vector<std::unique_ptr<CContainerEntry>> m_entries;
    std::unordered_map<std::string, int> m_indexByPath;  // upper-case path -> index
    std::vector<CContainerEntry*> m_inUnit;              // unit -> entry or null
    std::function<bool(const std::filesystem::path&)> m_disposal;
    DriveListView* m_driveView = nullptr;
    ContainerListView* m_containerView = nullptr;
    bool m_drivesUsable = false;
    bool m_initialised = false;
    bool m_writeFailed = false;
    // While positive, view refreshes are noted in the two flags instead of run.
    int m_refreshHolds = 0;
    bool m_staleAssignments = false;  // the drive view, and the report's drive column
    bool m_staleContainers = false;   // the whole container view
    std::set<std::string> m_failingValues;  // values whose last write failed
};

}  // namespace mount
