/*
 * Models the drive count dialog. It works out the letters the virtual drives use now, the letters
 * free for them and the largest count allowed. SetCount, ReplaceItem and OfferedLetters change or
 * show the chosen set, keeping m_items and m_free sorted and disjoint. Apply validates the count,
 * writes NumberofCDROMs where it differs and rebuilds the drive entries when the count or the
 * letters changed.
 */
#include "mount/num_drives.h"

#include <algorithm>
#include <cctype>

#include "common/drive_entries.h"
#include "host/drives/drives.h"
#include "host/registry/system.h"
#include "host/registry/registry.h"

namespace mount {
namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// A root such as "D:\" is a zero-terminated string of three characters.
host::UINT typeOf(char letter) {
    const char root[4] = {letter, ':', '\\', 0};
    return host::GetDriveType(root);
}

// The letter of each drive entry in enumeration order: the first character
// of its UserDriveLetterAssignment, or, for an entry that never had a letter
// chosen (as a fresh installation has them), the letter the system gave it
// at start (CurrentDriveLetterAssignment). Entries with neither are skipped.
std::string entryLetters() {
    std::string letters;
    host::RegKey parent = host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kDriveEntriesKey);
    if (!parent) return letters;
    for (const std::string& name : parent.subKeys()) {
        host::RegKey entry = host::RegKey::open(parent.handle(), name);
        if (!entry) continue;
        // A non-empty user letter wins, and the current letter is the fallback.
        for (const char* valueName : {"UserDriveLetterAssignment", "CurrentDriveLetterAssignment"}) {
            auto value = entry.string(valueName);
            if (value && !value->empty()) {
                letters += upper((*value)[0]);
                break;
            }
        }
    }
    return letters;
}

}  // namespace

NumDrives::NumDrives(const CMountDoc& doc) : m_kind(doc.SystemKind()) {
    const common::DriveList& drives = doc.Drives();
    // A letter is virtual when the system reports a CD-ROM there and the document's drive list has
    // a unit for it.
    auto isVirtual = [&](char letter) { return typeOf(letter) == host::DRIVE_CDROM && drives.unitOf(letter) >= 0; };
    char roots[128] = {};
    const host::DWORD length = host::GetLogicalDriveStrings(sizeof roots, roots);
    int others = 0;
    // The roots come back as zero-terminated strings ending with an empty one. When they do not
    // fit in 128 bytes, the loop does not run and `others` stays 0.
    for (const char* root = roots; length < sizeof roots && *root; root += std::char_traits<char>::length(root) + 1) {
        const char letter = upper(root[0]);
        if (letter != 'A' && letter != 'B' && !isVirtual(letter)) ++others;
    }
    // Example: with real drives C and F besides A and B, the maximum is 24 - 2 = 22, one for each
    // remaining letter from C to Z.
    m_maximum = 24 - others;
    // On the Windows 95 family the letters come from the registry's drive entries; elsewhere they
    // come from the drive list.
    m_current = m_kind == host::VER_PLATFORM_WIN32_WINDOWS ? entryLetters() : drives.letters();
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const host::UINT type = typeOf(letter);
        // Removable, fixed and network drives, letters already in use and real CD-ROMs are never
        // offered as free.
        if (type == host::DRIVE_REMOVABLE || type == host::DRIVE_FIXED || type == host::DRIVE_REMOTE) continue;
        if (m_current.find(letter) != std::string::npos) continue;
        if (type == host::DRIVE_CDROM && !isVirtual(letter)) continue;
        m_free += letter;
    }
    for (char letter : m_current) insertSorted(m_items, letter);
}

void NumDrives::insertSorted(std::string& letters, char letter) {
    letters.insert(std::lower_bound(letters.begin(), letters.end(), letter), letter);
}

// Growing takes the lowest free letters and shrinking gives back the highest items. Example: items
// "DE" and free "FG": SetCount(3) gives "DEF" and "G", then SetCount(1) gives "D" and "EFG". When
// the free letters run out, the count grows less but the result is still true.
bool NumDrives::SetCount(int count) {
    if (count < 1 || count > m_maximum) return false;
    while (Count() < count && !m_free.empty()) {
        insertSorted(m_items, m_free.front());
        m_free.erase(0, 1);
    }
    while (Count() > count) {
        insertSorted(m_free, m_items.back());
        m_items.pop_back();
    }
    return true;
}

// The item's own letter is offered too, so the selection can stay unchanged.
std::string NumDrives::OfferedLetters(int item) const {
    std::string letters = m_free;
    if (item >= 0 && item < Count()) insertSorted(letters, m_items[static_cast<std::size_t>(item)]);
    return letters;
}

// Example: items "DE" and free "FG": ReplaceItem(0, 'g') gives items "EG" and free "DF". A letter
// that is not free, or a bad item, changes nothing.
void NumDrives::ReplaceItem(int item, char letter) {
    letter = upper(letter);
    if (item < 0 || item >= Count() || m_free.find(letter) == std::string::npos) return;
    const char old = m_items[static_cast<std::size_t>(item)];
    m_items.erase(static_cast<std::size_t>(item), 1);
    insertSorted(m_free, old);
    m_free.erase(m_free.find(letter), 1);
    insertSorted(m_items, letter);
}

NumDrives::Result NumDrives::Apply() const {
    // No drive at all is no count the dialog can choose: OK stays open
    // rather than record 0 drives.
    if (Count() < 1 || Count() > m_maximum) return Result::Invalid;
    host::RegKey product = host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kProductKey);
    if (!product) return Result::KeyUnavailable;
    bool changed = false;
    const auto count = static_cast<host::DWORD>(Count());
    // A missing value counts as 0. Outside the 95 family, the miniport service key gets the same
    // count.
    if (product.dword(common::kNumberofCDROMs).value_or(0) != count) {
        product.setDword(common::kNumberofCDROMs, count);
        if (m_kind != host::VER_PLATFORM_WIN32_WINDOWS) {
            host::RegKey service = host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kMiniportServiceKey);
            if (service) service.setDword(common::kNumberofCDROMs, count);
        }
        changed = true;
    }
    // A change of letters alone is also applied, even when the count is unchanged.
    if (m_items != m_current) changed = true;
    if (!changed) return Result::Unchanged;
    common::RebuildDriveEntries(m_kind, Count(), m_items);
    return Result::Changed;
}

}  // namespace mount
