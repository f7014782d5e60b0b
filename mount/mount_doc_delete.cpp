// Deleting a catalogue entry together with its files.

#include <filesystem>
#include <system_error>

#include "common/container_files.h"
#include "container/format.h"
#include "host/dos_path.h"
#include "mount/messages.h"
#include "mount/mount_doc.h"
#include "mount/strings.h"

namespace mount {
namespace {

void removeHostFile(const std::filesystem::path& path) {
    std::error_code ignored;  // a file that cannot be deleted is skipped silently
    if (!path.empty()) std::filesystem::remove(path, ignored);
}

// The container, its audio track files from its own folder and its icon file.
void removeContainerFiles(const CContainerEntry& entry) {
    const auto container = host::DosPath::toHost(entry.m_path);
    if (!container) return;
    if (entry.Layout() == container::kFormatMultiTrack) {
        for (const common::TrackFile& track : common::containerTrackFiles(*container)) {
            if (track.type != static_cast<std::uint8_t>(container::TrackType::Audio)) continue;
            if (auto wav = host::findCaseInsensitive(container->parent_path(), track.name)) removeHostFile(*wav);
        }
    }
    removeHostFile(*container);
    if (!entry.m_iconPath.empty()) removeHostFile(host::DosPath::toHost(entry.m_iconPath).value_or(""));
}

}  // namespace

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
    removeContainerFiles(*removed);
    if (m_driveView) m_driveView->Refresh();
    return true;
}

}  // namespace mount
