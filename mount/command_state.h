#pragma once
// The main window's command-enabling table and the choice of its View menu:
// which commands a person can reach given what the two panes have selected.

#include "host/base/win_types.h"

namespace mount {

class CMountDoc;

struct Selection {
    int driveRow = -1;      // the drive list's current row (= unit), -1 none
    int entryIndex = -1;    // the catalogue index of the container list's current item, -1 none
    host::UINT viewMode = 0;   // the container list's mode (32777, 32778, 32786)
    bool builderPresent = false;  // solbuild exists in the program's folder
};

// Whether command `id` is enabled: Insert with a drive and a container
// selected, Eject when the selected drive holds a container, Delete,
// Properties and Change Icon with a container selected, drive properties with
// a drive selected, Auto Arrange outside details, Build Image when the builder
// is there; every other command always.
bool CommandEnabled(const CMountDoc& doc, host::UINT id, const Selection& selection);

// The View menu keeps its tray items (32784, 32785) from major version 4 on;
// older systems get the View menu without them.
bool ViewMenuHasTrayItems(host::DWORD majorVersion);

}  // namespace mount
