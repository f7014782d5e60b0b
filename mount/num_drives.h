#pragma once
// The rules of the drive count dialog ("Change Number of CD-ROMS") without
// its window: how many drives there may be, which letters new drives may
// take, the list of letters as the count goes up and down, and OK, which
// records the count (NumberofCDROMs, on NT also the miniport's service key)
// and, on Windows 95, the drive entries with their letters. The change
// takes effect when the drive service restarts (`solhost reboot`).

#include <string>

#include "mount/mount_doc.h"

namespace mount {

class NumDrives {
public:
    // Reads the drive map and the drive entries (Windows 95: the letter chosen
    // for each, else the one it got at start) or the document's drive list
    // (NT). The list holds one item per current letter.
    explicit NumDrives(const CMountDoc& doc);

    // 24 minus the drives other than A and B that are not virtual drives.
    int Maximum() const { return m_maximum; }
    const std::string& CurrentLetters() const { return m_current; }
    // Letters C to Z that new drives may take, ascending.
    const std::string& FreeLetters() const { return m_free; }
    // The list's letters, ascending (one item each).
    const std::string& Items() const { return m_items; }
    int Count() const { return static_cast<int>(m_items.size()); }

    // The count typed or set with the arrows: false (nothing changes) when it
    // lies outside 1 to the maximum. More items take the lowest free letters;
    // fewer items give the highest letters back to the free letters.
    bool SetCount(int count);
    // What the drive letter page offers for item `item`: the free letters and
    // the item's own letter, ascending.
    std::string OfferedLetters(int item) const;
    // The page's choice for item `item`: its letter goes back to the free
    // letters, `letter` leaves them.
    void ReplaceItem(int item, char letter);

    enum class Result { Invalid, KeyUnavailable, Unchanged, Changed };
    // OK: writes the count where it differs from NumberofCDROMs and rebuilds
    // the Windows 95 drive entries when count or letters changed. Changed
    // means message 61218 is due; Invalid (a count outside 1 to the maximum,
    // so nothing is written) and KeyUnavailable keep the dialog open.
    Result Apply() const;

private:
    static void insertSorted(std::string& letters, char letter);

    host::DWORD m_kind;
    int m_maximum = 0;
    std::string m_current;
    std::string m_free;
    std::string m_items;
};

}  // namespace mount
