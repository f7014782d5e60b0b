/*
 * Finds the running program's folder, checks for and starts the builder program there, and turns a
 * help request into the path of the help page with an optional section anchor. ProgramFolder
 * supplies the folder that the other functions take, and HelpLocation tries HelpFolders in their
 * order.
 */
#include "mount/builder_launch.h"

#include <system_error>
#include <unistd.h>

#include "host/win/process.h"
#include "mount/messages.h"
#include "mount/strings.h"

namespace mount {

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the working folder stands in for the program's folder.
    return ec ? std::filesystem::current_path(ec) : self.parent_path();
}

bool BuilderPresent(const std::filesystem::path& folder) {
    const std::filesystem::path builder = folder / kBuilderProgram;
    std::error_code ec;
    // A regular file without execute permission counts as absent.
    return std::filesystem::is_regular_file(builder, ec) && ::access(builder.c_str(), X_OK) == 0;
}

bool StartBuilder(const std::filesystem::path& folder, host::MessageBoxPort& messages) {
    const std::string builder = (folder / kBuilderProgram).string();
    const host::LONG error = host::Process::startDetached({builder});
    if (error == host::ERROR_SUCCESS) return true;
    // The host error is mapped to an errno value only to get readable text from generic_category;
    // any other error reads as EINVAL's message.
    std::string reason = std::error_code(error == host::ERROR_FILE_NOT_FOUND ? ENOENT
                                         : error == host::ERROR_ACCESS_DENIED ? EACCES
                                                                              : EINVAL,
                                         std::generic_category())
                             .message();
    ShowMessage(messages, IDS_BUILDER_FAILED, {builder, reason}, host::MB_OK | host::MB_ICONSTOP);
    return false;
}

std::vector<std::filesystem::path> HelpFolders(const std::filesystem::path& folder) {
    const std::filesystem::path prefix = folder.parent_path();
    return {folder, prefix / "share" / "solvane", prefix / "share" / "doc" / "solvane"};
}

std::string HelpLocation(const std::filesystem::path& folder, const HelpRequest& request) {
    std::filesystem::path page = folder / kHelpPage;
    for (const std::filesystem::path& candidate : HelpFolders(folder)) {
        std::error_code ec;
        // When no candidate holds the page, the default beside the program is kept.
        if (std::filesystem::is_regular_file(candidate / kHelpPage, ec)) {
            page = candidate / kHelpPage;
            break;
        }
    }
    std::string location = page.string();
    // Every command but HELP_FINDER gets an anchor, for example context 509 gives
    // "…/solmount_help.html#context-509".
    if (request.command != HELP_FINDER) location += "#context-" + std::to_string(request.context);
    return location;
}

}  // namespace mount
