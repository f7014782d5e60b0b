/*
 * Searches folder trees for container files one folder at a time. Begin queues the roots. Each
 * Step takes a pending subfolder or the next root, lists it with visit, and pushes a frame.
 * advance then scans the frames until it finds the next subfolder to visit or runs out. Matches go
 * to the observer when there is one and to m_collected otherwise. Clearing m_searching drops all
 * queued work.
 */
#include "mount/find_files.h"

#include <strings.h>

#include <filesystem>
#include <utility>

#include "host/drives/dos_path.h"
#include "mount/container_entry.h"

namespace mount {
namespace {

bool hasContainerExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // Compares the text from the last dot, regardless of case, so "DEEP.twk" matches and
    // "A.TWK.BAK" does not.
    return dot != std::string::npos && strcasecmp(name.c_str() + dot, ".TWK") == 0;
}

// A folder reached through a symbolic link may lead back to one of its own
// parents; the drives the search was made for had no such links.
bool isLinkedFolder(const std::string& dosFolder) {
    auto host = host::DosPath::toHost(dosFolder);
    std::error_code ec;
    // A folder with no host mapping is treated as linked, so it is skipped too.
    return !host || std::filesystem::is_symlink(*host, ec);
}

}  // namespace

void CFindFiles::SearchFolder(const std::string& folder) {
    Begin({folder});
    while (Step()) {
    }
}

void CFindFiles::Begin(const std::vector<std::string>& roots) {
    m_roots.assign(roots.begin(), roots.end());
    m_pending.clear();
    m_stack.clear();
}

bool CFindFiles::Step() {
    // A new root is taken only once the subfolder found by the last step has been visited.
    if (m_searching && m_pending.empty() && !m_roots.empty()) {
        m_pending = m_roots.front();
        m_roots.pop_front();
    }
    // When stopped or out of work, everything is cleared, so turning searching back on finds
    // nothing left.
    if (!m_searching || m_pending.empty()) {
        m_roots.clear();
        m_pending.clear();
        m_stack.clear();
        return false;
    }
    // Empties m_pending before advance, which may set it to the next subfolder.
    visit(std::exchange(m_pending, std::string()));
    advance();
    // True while another folder is waiting, so the step that visits the last folder already
    // returns false.
    return m_searching && (!m_pending.empty() || !m_roots.empty());
}

void CFindFiles::visit(const std::string& folder) {
    if (m_observer) m_observer->OnFolderStart(folder);
    auto entries = host::Files::list(folder);
    // A folder that cannot be listed is neither counted nor pushed.
    if (!entries) return;
    ++m_visited;
    if (m_observer) m_observer->OnFolderListed(folder);
    m_stack.push_back({folder, std::move(*entries), 0});
}

void CFindFiles::advance() {
    while (!m_stack.empty() && m_searching) {
        Frame& frame = m_stack.back();
        // A frame whose entries are all scanned is popped, and scanning resumes in its parent.
        // This gives the depth-first order.
        if (frame.next == frame.entries.size()) {
            m_stack.pop_back();
            continue;
        }
        const host::FileEntry& entry = frame.entries[frame.next++];
        // Only entries with exactly the directory attribute are entered. Folders with any other
        // attribute fall through to the skip below.
        if (entry.attributes == host::FILE_ATTRIBUTE_DIRECTORY) {
            const std::string sub = frame.folder + entry.name;
            if (entry.name != "." && entry.name != ".." && !isLinkedFolder(sub)) {
                // Stops after one subfolder so each Step visits a single folder. frame.next has
                // already moved past the subfolder, so scanning later resumes after it.
                m_pending = sub + "\\";
                return;
            }
            continue;
        }
        if (entry.attributes & host::FILE_ATTRIBUTE_DIRECTORY) continue;  // hidden, read-only, ... folders
        // The extension and size checks come before IsContainerFile, which looks at the file
        // itself.
        if (!hasContainerExtension(entry.name) || entry.size == 0) continue;
        const std::string path = frame.folder + entry.name;
        if (!IsContainerFile(path)) continue;
        if (m_observer)
            m_observer->OnMatch(path);
        else
            m_collected.push_back(path);
    }
}

}  // namespace mount
