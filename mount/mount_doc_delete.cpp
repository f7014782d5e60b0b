// Deleting a catalogue entry together with its files (the container, its
// audio track files from its own folder and its icon file).

#include "common/container_files.h"
#include "mount/messages.h"
#include "mount/mount_doc.h"
#include "mount/strings.h"

namespace mount {

bool CMountDoc::DeleteEntry(int index) {
    CContainerEntry* entry = Entry(index);
    if (!entry) return false;
    const int unit = entry->m_unit;
    if (unit >= 0) {
        if (ShowMessage(m_messages, IDS_DELETE_INSERTED, {}, host::MB_YESNO) != host::IDYES) return false;
        ClearUnit(unit);
    }
    if (m_containerView) m_containerView->RemoveEntry(entry);
    std::unique_ptr<CContainerEntry> removed = std::move(m_entries[static_cast<std::size_t>(index)]);
    m_entries.erase(m_entries.begin() + index);
    ReindexEntries();
    WriteAssignments();
    StoreCatalogue();
    RescanUnit(unit);
    common::removeContainerFiles(removed->m_path, {}, m_disposal);
    if (m_driveView) m_driveView->Refresh();
    return true;
}

}  // namespace mount
