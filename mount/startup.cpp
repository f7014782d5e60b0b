/*
 * Gates start-up before any window exists: an instance found by its title is restored, and on the
 * Windows 95 kind a pending restart or the CDFS read-ahead setting may end start-up.
 * ReadAheadCheck sets NeedReboot after rewriting Prefetch, so the next start's CheckWindows95
 * stops on that flag before asking again.
 */
#include "mount/startup.h"

#include "common/product_key.h"
#include "host/win/process.h"
#include "host/registry/registry.h"
#include "host/registry/system.h"
#include "host/win/windows.h"
#include "mount/messages.h"
#include "mount/registry_writes.h"
#include "mount/strings.h"

namespace mount {
namespace {

constexpr host::DWORD kPrefetchOff = 128;
constexpr std::string_view kPrefetchBytes("\x80\x00\x00\x00", 4);

}  // namespace

bool RestoreRunningInstance() {
    host::HWND running = host::FindWindow(nullptr, kAppName);
    if (!running) return false;
    host::SendMessage(running, host::WM_SYSCOMMAND, host::SC_RESTORE, 0);
    return true;
}

bool ReadAheadCheck(host::MessageBoxPort& messages) {
    host::RegKey cdfs = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kCdfsKey);
    if (!cdfs) return false;
    // A value of any length but four, such as the tests' three bytes, is asked about just like a
    // missing or different value.
    if (auto value = cdfs.value("Prefetch"); value && value->data.size() == 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(value->data.data());
        if ((b[0] | b[1] << 8 | b[2] << 16 | static_cast<host::DWORD>(b[3]) << 24) == kPrefetchOff) return true;
    }
    if (ShowMessage(messages, IDS_READ_AHEAD_QUESTION, {}, host::MB_YESNO) == host::IDYES) {
        for (const char* name : {"Prefetch", "PrefetchTail"}) {
            // A failed write only shows its message; the loop and the NeedReboot store below still
            // run.
            if (const host::LONG rc = cdfs.setBinary(name, kPrefetchBytes); rc != host::ERROR_SUCCESS)
                ShowWriteFailure(messages, "HKEY_LOCAL_MACHINE\\" + std::string(kCdfsKey) + "\\" + name, rc);
        }
        StoreProductDword(messages, common::kNeedReboot, 1);
        if (ShowMessage(messages, IDS_RESTART_QUESTION, {}, host::MB_YESNO) == host::IDYES)
            host::ExitWindowsEx(host::EWX_REBOOT, 0);
    }
    return false;
}

bool CheckWindows95(host::MessageBoxPort& messages, host::DWORD systemKind) {
    if (systemKind != host::VER_PLATFORM_WIN32_WINDOWS) return true;
    if (common::readProductDword(common::kNeedReboot) != 0) {
        ShowMessage(messages, IDS_NEED_REBOOT);
        return false;
    }
    return ReadAheadCheck(messages);
}

HelpRequest RouteHelp(host::UINT command, host::DWORD context) {
    if (context == 507 || context == 508 || context == 509) return {command, context};
    return {HELP_FINDER, 0};
}

}  // namespace mount
