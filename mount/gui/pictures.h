#pragma once
// The mount manager's pictures, drawn rather than loaded so they stay sharp
// at any scale: the default container picture (large and small), the drive
// pictures (empty, with a disc), the toolbar buttons and the program icon.
// Each icon holds pixmaps for 1x and 2x device pixel ratios.

#include <QIcon>

#include "host/base/win_types.h"

namespace mount::gui {

QIcon ContainerPicture();
// Picture 0: an empty drive; picture 1: a drive holding a disc.
QIcon DrivePicture(bool withDisc);
// The toolbar picture of a command (Insert, Eject, Find, Add, Delete, Build
// Image, Large Icons, Small Icons, Details); a null icon for others.
QIcon CommandPicture(host::UINT command);
QIcon ProgramIcon();

}  // namespace mount::gui
