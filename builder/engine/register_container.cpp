/*
 * Adds a container path to the product key's container list under a cross-process lock, then asks
 * the mount manager's window to reload. The read, duplicate check, append and write all happen
 * inside the lock's scope, and NotifyMountManager runs only after the lock is released and the
 * write succeeded.
 */
#include "builder/engine/register_container.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "common/product_key.h"
#include "common/window_messages.h"
#include "host/registry/registry.h"
#include "host/root/root_lock.h"
#include "host/win/windows.h"

namespace builder::engine {

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Compares whole entries upper-cased: "c:\a.twk" matches "C:\A.TWK", but "C:\GAME" does not match
// "C:\GAMES.TWK".
bool listed(std::string_view index, std::string_view path) {
    const std::string wanted = upper(path);
    for (const std::string& entry : common::splitPathList(index))
        if (upper(entry) == wanted) return true;
    return false;
}

}  // namespace

bool RegisterContainer(std::string_view containerPath) {
    {
        // Read, append and write as one step against every other program;
        // the lock is let go before the mount manager is told, which reloads
        // under the same lock.
        host::RootLock productKey(common::kProductKeyLock);
        host::RegKey key = host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey);
        if (!key) return false;
        auto index = key.string(common::kContainerIndex);
        if (!index || listed(*index, containerPath)) return false;
        // A separator goes only between entries: "C:\X.TWK" plus "D:\A.TWK" gives
        // "C:\X.TWK;D:\A.TWK", and an empty list takes the path alone.
        if (!index->empty() && index->back() != ';') *index += ';';
        *index += containerPath;
        if (key.setString(common::kContainerIndex, *index) != host::ERROR_SUCCESS) return false;
    }
    NotifyMountManager();
    return true;
}

void NotifyMountManager() {
    if (host::HWND window = host::FindWindow(nullptr, common::kMountManagerTitle))
        host::SendMessage(window, common::WM_MOUNT_RELOAD, 0, 0);
}

}  // namespace builder::engine
