#pragma once
// Making a new container known: its path joins the catalogue's list in the
// product key, and the mount manager's window is told to read the list again.

#include <string_view>

namespace builder::engine {

// Appends `containerPath` to "ContainerIndex" unless an entry already names
// it (whole entries compared without regard to letter case) and then
// notifies the mount manager. Nothing happens when the value is missing (no
// mount manager was ever installed). The list is taken at any length. True
// when the path was added.
bool RegisterContainer(std::string_view containerPath);

// Sends 0x663 to the window titled "Solvane", when there is one.
void NotifyMountManager();

}  // namespace builder::engine
