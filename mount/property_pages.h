#pragma once
// The rules of the two property sheets without their windows: the container
// page (the facts of one catalogued container, its description and default
// drive with their change flags) and the drive letter page (the letters it
// offers and the letter change it applies).

#include <string>
#include <vector>

#include "mount/mount_doc.h"

namespace mount {

// The description field takes at most this many characters.
inline constexpr int kDescriptionLimit = 128;

class ImagePage {
public:
    // Fills the page from catalogue entry `index`; with no such entry the
    // page stays empty. Both change flags start clear.
    void Open(const CMountDoc& doc, int index);

    // A selection in the "Default Drive" list (-1: none). A real selection
    // that differs from the remembered one sets the flag, which stays set.
    void OnDriveSelected(int position);
    // Any edit of the description text sets the flag, even one that restores it.
    void OnDescriptionEdited(const std::string& text);

    // After OK: the new default drive and the new description, each only when
    // its flag is set. Whether anything changed (both panes then refresh).
    bool Apply(CMountDoc& doc) const;

    int Index() const { return m_index; }
    const std::string& Path() const { return m_path; }
    const std::string& Description() const { return m_description; }
    // "%c:" per drive in drive-list order; the position is the unit.
    const std::vector<std::string>& DriveItems() const { return m_driveItems; }
    int DriveChoice() const { return m_driveChoice; }
    bool Compressed() const { return m_compressed; }
    bool InUse() const { return m_inUse; }
    const std::string& SizeText() const { return m_size; }
    const std::string& DateText() const { return m_date; }
    bool DriveChanged() const { return m_driveChanged; }
    bool DescriptionChanged() const { return m_descriptionChanged; }

private:
    int m_index = -1;
    std::string m_path, m_description, m_size, m_date;
    std::vector<std::string> m_driveItems;
    int m_driveChoice = -1;
    bool m_compressed = false;
    bool m_inUse = false;
    bool m_driveChanged = false;
    bool m_descriptionChanged = false;
};

// The letters the drive page offers for `unit` from the drive list: each
// letter D to Z that no drive holds, and the unit's own letter, ascending.
// A letter another drive holds (disk, floppy, network, CD-ROM or another
// virtual drive) is never offered.
std::string DrivePageLetters(const common::DriveList& drives, int unit);

// The drive page's OK from the drive list for `unit`: nothing when `letter`
// is its letter already. Windows 95: the entry's letter for the next start
// and message 61218 (the row keeps its letter). NT: the letter moves at once
// (the drive service follows), a box shows "X:", the drive list refreshes.
// Whether the letter was changed or recorded.
bool ApplyDriveLetter(CMountDoc& doc, int unit, char letter);

}  // namespace mount
