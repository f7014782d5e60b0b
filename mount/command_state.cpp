/*
 * Decides from the document and the two panes' selection whether a command is enabled. A drive
 * counts as selected only when its row lies within the drive count, and a container only when the
 * catalogue has an entry at the index.
 */
#include "mount/command_state.h"

#include "mount/commands.h"
#include "mount/mount_doc.h"

namespace mount {

bool CommandEnabled(const CMountDoc& doc, host::UINT id, const Selection& selection) {
    const bool drive = selection.driveRow >= 0 && selection.driveRow < doc.Drives().count();
    const bool container = doc.Entry(selection.entryIndex) != nullptr;
    switch (id) {
    case ID_INSERT: return drive && container;
    case ID_EJECT: return drive && doc.UnitHasEntry(selection.driveRow);
    case ID_DELETE:
    case ID_PROPERTIES:
    case ID_CHANGE_ICON:
    case ID_EXPORT_CUE: return container;
    case ID_DRIVE_PROPERTIES: return drive;
    case ID_AUTO_ARRANGE: return selection.viewMode != ID_DETAILS;
    case ID_BUILD_IMAGE: return selection.builderPresent;
    default: return true;
    }
}

bool ViewMenuHasTrayItems(host::DWORD majorVersion) { return majorVersion >= 4; }

}  // namespace mount
