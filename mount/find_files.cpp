#include "mount/find_files.h"

#include <strings.h>

#include <filesystem>

#include "host/dos_path.h"
#include "host/files.h"
#include "mount/container_entry.h"

namespace mount {
namespace {

bool hasContainerExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && strcasecmp(name.c_str() + dot, ".TWK") == 0;
}

// A folder reached through a symbolic link may lead back to one of its own
// parents; the drives the search was made for had no such links.
bool isLinkedFolder(const std::string& dosFolder) {
    auto host = host::DosPath::toHost(dosFolder);
    std::error_code ec;
    return !host || std::filesystem::is_symlink(*host, ec);
}

}  // namespace

void CFindFiles::SearchFolder(const std::string& folder) {
    if (m_observer) m_observer->OnFolderStart(folder);
    auto entries = host::Files::list(folder);
    if (!entries) return;
    if (m_observer) m_observer->OnFolderListed(folder);
    for (const host::FileEntry& entry : *entries) {
        if (!m_searching) return;
        if (entry.attributes == host::FILE_ATTRIBUTE_DIRECTORY) {
            const std::string sub = folder + entry.name;
            if (entry.name != "." && entry.name != ".." && !isLinkedFolder(sub)) SearchFolder(sub + "\\");
            continue;
        }
        if (entry.attributes & host::FILE_ATTRIBUTE_DIRECTORY) continue;  // hidden, read-only, ... folders
        if (!hasContainerExtension(entry.name) || entry.size == 0) continue;
        const std::string path = folder + entry.name;
        if (!IsContainerFile(path)) continue;
        if (m_observer)
            m_observer->OnMatch(path);
        else
            m_collected.push_back(path);
    }
}

}  // namespace mount
