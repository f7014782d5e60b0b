// Registering a built container in the catalogue list and telling the mount
// manager's window.
#include "builder/engine/register_container.h"

#include <gtest/gtest.h>

#include <atomic>

#include "common/product_key.h"
#include "common/window_messages.h"
#include "host/registry.h"
#include "host/windows.h"

namespace builder::engine {
namespace {

void setIndex(const std::string& text) {
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey).setString(common::kContainerIndex, text);
}

struct MountManagerWindow {
    std::atomic<int> reloads{0};
    std::unique_ptr<host::TopLevelWindow> window;
    MountManagerWindow() {
        host::LONG error = 0;
        window = host::TopLevelWindow::create(
            common::kMountManagerTitle,
            [this](host::UINT message, host::WPARAM, host::LPARAM) -> host::LRESULT {
                if (message == common::WM_MOUNT_RELOAD) ++reloads;
                return 0;
            },
            nullptr, &error);
        EXPECT_TRUE(window) << error;
    }
};

TEST(RegisterContainer, AppendsOnceAndNotifiesTheMountManager) {
    MountManagerWindow manager;
    struct Case {
        std::string before, path, after;
        bool added;
    } cases[] = {
        {"", "C:\\IMAGES\\A.TWK", "C:\\IMAGES\\A.TWK", true},
        {"C:\\X.TWK", "C:\\IMAGES\\A.TWK", "C:\\X.TWK;C:\\IMAGES\\A.TWK", true},
        {"C:\\X.TWK;", "D:\\A.TWK", "C:\\X.TWK;D:\\A.TWK", true},
        {"C:\\IMAGES\\A.TWK;C:\\X.TWK", "c:\\images\\a.twk", "C:\\IMAGES\\A.TWK;C:\\X.TWK", false},
        // A path inside another entry is still another container.
        {"C:\\IMAGES\\GAMES.TWK", "C:\\IMAGES\\GAME", "C:\\IMAGES\\GAMES.TWK;C:\\IMAGES\\GAME", true},
    };
    int expectedReloads = 0;
    for (const Case& c : cases) {
        setIndex(c.before);
        EXPECT_EQ(RegisterContainer(c.path), c.added) << c.before << " + " << c.path;
        EXPECT_EQ(common::readProductString(common::kContainerIndex), c.after);
        expectedReloads += c.added ? 1 : 0;
        EXPECT_EQ(manager.reloads, expectedReloads);
    }
}

TEST(RegisterContainer, ALongListIsStillExtended) {
    std::string index;
    while (index.size() < 3000) index += "C:\\IMAGES\\DISC" + std::to_string(index.size()) + ".TWK;";
    setIndex(index);
    EXPECT_TRUE(RegisterContainer("C:\\NEW.TWK"));
    EXPECT_EQ(common::readProductString(common::kContainerIndex), index + "C:\\NEW.TWK");
}

TEST(RegisterContainer, NothingWithoutAList) {
    EXPECT_FALSE(RegisterContainer("C:\\NEW.TWK"));
    EXPECT_EQ(common::readProductString(common::kContainerIndex), "");
    NotifyMountManager();  // no window: nothing to tell, nothing breaks
}

}  // namespace
}  // namespace builder::engine
