#pragma once
// CFindFiles: the recursive search for container files behind the Find
// dialog and the catalogue's watched shares. The core does the walk; the
// dialog (a later GUI) watches it through FindFilesObserver to keep itself
// responsive, show the folder being searched and list the matches. Without
// an observer the search runs to its end and collects the matches.

#include <string>
#include <vector>

namespace mount {

class FindFilesObserver {
public:
    virtual ~FindFilesObserver() = default;
    // Before a folder is listed: the dialog dispatches one waiting message.
    virtual void OnFolderStart(const std::string& folder) = 0;
    // After the folder was listed: the dialog shows "Searching <folder>".
    virtual void OnFolderListed(const std::string& folder) = 0;
    // A container file was found (full DOS path).
    virtual void OnMatch(const std::string& path) = 0;
};

class CFindFiles {
public:
    explicit CFindFiles(FindFilesObserver* observer = nullptr) : m_observer(observer) {}

    // Searches `folder` (a DOS path ending in '\') and every folder below it
    // whose attribute word is exactly the directory attribute. A match is a
    // file whose name ends in ".TWK" (any case) after its last '.', whose size
    // is not zero and which passes the container test. Folders that cannot be
    // listed are skipped. Stops early once the searching flag is cleared.
    void SearchFolder(const std::string& folder);

    bool Searching() const { return m_searching; }
    void SetSearching(bool on) { m_searching = on; }
    // Matches of window-less searches, in the order found.
    const std::vector<std::string>& Collected() const { return m_collected; }

private:
    FindFilesObserver* m_observer;
    bool m_searching = true;
    std::vector<std::string> m_collected;
};

}  // namespace mount
