/*
 * Keeps the window's command texts and command layouts as constant tables. TextOf looks an id up
 * in the single text array. The other functions return ordered id lists for the main menus, the
 * toolbar, two context menus and the tray menu, with kSeparator marking the gaps. MainMenus builds
 * a fresh vector on each call, because its View menu depends on the system version. The remaining
 * lists are function-local statics, built once and returned by reference.
 */
#include "mount/menus.h"

#include <algorithm>
#include <array>

#include "mount/command_state.h"
#include "mount/commands.h"
#include "mount/container_export.h"

namespace mount {
namespace {

// Each entry pairs a command id with its menu text, its tooltip and its status-bar prompt. The
// order of this array does not decide the order of any menu, because the id lists below do that.
constexpr std::array kTexts = {
    CommandText{ID_INSERT, "&Insert", "Insert", "Insert the selected Solvane file into the selected drive"},
    CommandText{ID_EJECT, "&Eject", "Eject", "Eject the Solvane file from the selected drive"},
    CommandText{ID_FIND, "&Find...", "Find", "Search folders for Solvane files and add them to the list"},
    CommandText{ID_ADD, "&Add...", "Add", "Add Solvane files to the list"},
    CommandText{ID_SEARCH_NETWORK, "&Search Network", "Search Network", "Search the network for Solvane files"},
    CommandText{ID_STOP_SEARCH_NETWORK, "S&top searching Network", "Stop", "Stop searching the network"},
    CommandText{ID_DELETE, "&Delete", "Delete", "Delete the selected Solvane file and its companion files"},
    CommandText{ID_BUILD_IMAGE, "&Build Image...", "Build Image", "Build a Solvane file from a CD"},
    CommandText{ID_NUMBER_OF_DRIVES, "&Number of Drives...", "Number of Drives",
                "Change the number of virtual CD-ROM drives"},
    CommandText{ID_LARGE_ICONS, "Lar&ge Icons", "Large Icons", "Display items by using large icons"},
    CommandText{ID_SMALL_ICONS, "S&mall Icons", "Small Icons", "Display items by using small icons"},
    CommandText{ID_DETAILS, "&Details", "Details", "Display information about each Solvane file"},
    CommandText{ID_TRAY_MODE, "Minimize to Tool T&ray", "Minimize to Tool Tray",
                "Minimize the window to an icon in the tool tray"},
    CommandText{ID_TASKBAR_MODE, "Minimize to Task &Bar", "Minimize to Task Bar",
                "Minimize the window to the task bar"},
    CommandText{ID_AUTO_ARRANGE, "&Auto Arrange", "Auto Arrange", "Arrange the icons automatically"},
    CommandText{ID_VIEW_TOOLBAR, "&Toolbar", "Toolbar", "Show or hide the toolbar"},
    CommandText{ID_VIEW_STATUS_BAR, "&Status Bar", "Status Bar", "Show or hide the status bar"},
    CommandText{ID_APP_EXIT, "E&xit", "Exit", "Quit the application"},
    CommandText{ID_HELP_FINDER, "&Contents", "Help", "List Help topics"},
    CommandText{ID_APP_ABOUT, "&About...", "About", "Display program information and version"},
    CommandText{ID_TRAY_RESTORE, "&Restore", "Restore", "Restore the window"},
    CommandText{ID_TRAY_CLOSE, "&Close", "Close", "Close Solvane"},
    CommandText{ID_PROPERTIES, "&Properties", "Properties", "Show the properties of the selected Solvane file"},
    CommandText{ID_CHANGE_ICON, "&Change Icon...", "Change Icon", "Choose the icon of the selected Solvane file"},
    CommandText{ID_EXPORT_CUE, kExportMenuText, "Export as cue/bin",
                "Write the selected Solvane file as a cue sheet and its .bin file, for other programs"},
    CommandText{ID_DRIVE_PROPERTIES, "CD-ROM Drive &Properties", "Drive Properties",
                "Show the properties of the selected drive"},
    CommandText{ID_REFRESH, "&Refresh", "Refresh", "Read every Solvane file and the registry again"},
};

}  // namespace

// Linear search in which the first matching id wins. An id that is not in the table gets a shared,
// default-built entry with id 0 and empty strings, so callers always receive a valid reference.
const CommandText& TextOf(host::UINT id) {
    static const CommandText none{};
    auto it = std::find_if(kTexts.begin(), kTexts.end(), [id](const CommandText& t) { return t.id == id; });
    return it == kTexts.end() ? none : *it;
}

// Menus come out in the order File, Edit, View, Help; each call returns a new copy.
std::vector<Menu> MainMenus(host::DWORD majorVersion) {
    std::vector<Menu> menus;
    menus.push_back({"&File", {ID_APP_EXIT}});
    // The network search items of the Edit menu are removed by the window.
    menus.push_back({"&Edit", {ID_INSERT, ID_EJECT, kSeparator, ID_FIND, ID_ADD, ID_DELETE, kSeparator,
                               ID_BUILD_IMAGE, ID_NUMBER_OF_DRIVES}});
    Menu view{"&View", {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, kSeparator, ID_LARGE_ICONS, ID_SMALL_ICONS, ID_DETAILS}};
    // The tray group, with its leading separator, goes in after the display choices and before
    // Auto Arrange.
    if (ViewMenuHasTrayItems(majorVersion))
        view.items.insert(view.items.end(), {kSeparator, ID_TRAY_MODE, ID_TASKBAR_MODE});
    // Auto Arrange stays the last View item whether or not the tray items are present.
    view.items.insert(view.items.end(), {kSeparator, ID_AUTO_ARRANGE});
    menus.push_back(view);
    menus.push_back({"&Help", {ID_HELP_FINDER, kSeparator, ID_APP_ABOUT}});
    return menus;
}

// Thirteen positions: three groups of commands, each closed by a separator, including the one at
// the end.
const std::vector<host::UINT>& ToolbarButtons() {
    static const std::vector<host::UINT> buttons = {
        ID_INSERT,      ID_EJECT,      kSeparator,     ID_FIND,    ID_ADD,    ID_DELETE, kSeparator,
        ID_BUILD_IMAGE, kSeparator,    ID_LARGE_ICONS, ID_SMALL_ICONS, ID_DETAILS, kSeparator};
    return buttons;
}

// A static list, so every caller shares one vector built on first use.
const std::vector<host::UINT>& ContainerContextMenu() {
    static const std::vector<host::UINT> items = {ID_LARGE_ICONS, ID_SMALL_ICONS, ID_DETAILS,    kSeparator,
                                                  ID_CHANGE_ICON, ID_EXPORT_CUE,  ID_DELETE,     kSeparator,
                                                  ID_PROPERTIES};
    return items;
}

// Insert, Eject, then Drive Properties after a separator.
const std::vector<host::UINT>& DriveContextMenu() {
    // The drive's letter is changed from its own row.
    static const std::vector<host::UINT> items = {ID_INSERT, ID_EJECT, kSeparator, ID_DRIVE_PROPERTIES};
    return items;
}

// Restore comes first and Close second.
const std::vector<host::UINT>& TrayMenu() {
    static const std::vector<host::UINT> items = {ID_TRAY_RESTORE, ID_TRAY_CLOSE};
    return items;
}

}  // namespace mount
