#pragma once
// CFindFiles: the recursive search for container files behind the Find
// dialog and the catalogue's watched shares. The core does the walk; the
// dialog watches it through FindFilesObserver to show the folder being
// searched and list the matches. Without an observer the search collects
// the matches.
//
// The walk is depth first in listing order, as a recursive search visits the
// folders, but kept on an explicit stack so that the dialog can take it one
// folder per turn of its event loop (Step) and stay responsive; Stop clears
// the searching flag and the next step ends the walk.

#include <deque>
#include <string>
#include <vector>

#include "host/drives/files.h"

namespace mount {

class FindFilesObserver {
public:
    virtual ~FindFilesObserver() = default;
    // Before a folder is listed.
    virtual void OnFolderStart(const std::string&) {}
    // After the folder was listed: the dialog shows "Searching <folder>".
    virtual void OnFolderListed(const std::string& folder) = 0;
    // A container file was found (full DOS path).
    virtual void OnMatch(const std::string& path) = 0;
};

class CFindFiles {
public:
    explicit CFindFiles(FindFilesObserver* observer = nullptr) : m_observer(observer) {}

    // Searches `folder` (a DOS path ending in '\') and every folder below it
    // whose attribute word is exactly the directory attribute, to the end. A
    // match is a file whose name ends in ".TWK" (any case) after its last
    // '.', whose size is not zero and which passes the container test.
    // Folders that cannot be listed are skipped. Stops early once the
    // searching flag is cleared.
    void SearchFolder(const std::string& folder);

    // The same walk in steps: Begin with the roots to search in order, then
    // Step until it returns false. Each step lists one folder and handles its
    // entries up to the next folder to visit.
    void Begin(const std::vector<std::string>& roots);
    bool Step();

    bool Searching() const { return m_searching; }
    void SetSearching(bool on) { m_searching = on; }
    // Folders listed since construction.
    int FoldersVisited() const { return m_visited; }
    // Matches of window-less searches, in the order found.
    const std::vector<std::string>& Collected() const { return m_collected; }

private:
    struct Frame {
        std::string folder;
        std::vector<host::FileEntry> entries;
        std::size_t next = 0;
    };
    void visit(const std::string& folder);
    // Handles entries until a folder is due to be visited or the stack is empty.
    void advance();

    FindFilesObserver* m_observer;
    bool m_searching = true;
    int m_visited = 0;
    std::deque<std::string> m_roots;
    std::string m_pending;  // the next folder to list
    std::vector<Frame> m_stack;
    std::vector<std::string> m_collected;
};

}  // namespace mount
