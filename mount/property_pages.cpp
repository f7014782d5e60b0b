/*
 * Holds the logic of the container property page and the drive letter page, working against the
 * document. ImagePage::Open copies one catalogue entry's facts into the page and clears its change
 * flags. OnDriveSelected and OnDescriptionEdited record the edits, and Apply writes back only the
 * flagged fields before refreshing the document. DrivePageLetters lists the letters a unit may
 * move to, and ApplyDriveLetter performs the move: on Windows 95 it only records the letter and
 * shows a message, while on NT it also refreshes the drive list.
 */
#include "mount/property_pages.h"

#include <cctype>

#include "common/drive_entries.h"
#include "host/drives/drives.h"
#include "host/registry/system.h"
#include "mount/messages.h"
#include "mount/strings.h"

namespace mount {

void ImagePage::Open(const CMountDoc& doc, int index) {
    *this = ImagePage();
    const CContainerEntry* entry = doc.Entry(index);
    if (!entry) return;
    m_index = index;
    m_path = entry->m_path;
    m_description = entry->m_description.substr(0, kDescriptionLimit);
    for (char letter : doc.Drives().letters()) m_driveItems.push_back(std::string(1, letter) + ":");
    // The choice is a unit number, which matches a position in m_driveItems because the items
    // follow drive-list order.
    m_driveChoice = doc.Drives().unitOf(entry->m_defaultDrive);
    m_compressed = DataCompressedText(*entry) == kStrings.text(IDS_YES);
    m_inUse = entry->m_unit != -1;
    m_size = std::to_string(entry->m_size);
    m_date = entry->m_date;
}

void ImagePage::OnDriveSelected(int position) {
    // A position out of range (including -1), or the current choice picked again, leaves both the
    // choice and the flag as they are.
    if (position < 0 || position >= static_cast<int>(m_driveItems.size()) || position == m_driveChoice) return;
    m_driveChoice = position;
    m_driveChanged = true;
}

void ImagePage::OnDescriptionEdited(const std::string& text) {
    m_description = text.substr(0, kDescriptionLimit);
    m_descriptionChanged = true;
}

bool ImagePage::Apply(CMountDoc& doc) const {
    if (m_index < 0) return false;
    if (m_driveChanged) doc.SetDefaultDrive(m_index, m_driveChoice);
    if (m_descriptionChanged) doc.SetDescription(m_index, m_description);
    // The document refreshes only after at least one write.
    if (!m_driveChanged && !m_descriptionChanged) return false;
    doc.Refresh();
    return true;
}

std::string DrivePageLetters(const common::DriveList& drives, int unit) {
    const char own = drives.letterOf(unit);
    std::string letters;
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        const char root[4] = {letter, ':', '\\', 0};
        // A letter counts as held when the host reports a root there or when a listed drive uses
        // it. The unit's own letter is still offered: a unit on E with D and F free gets "DEF".
        const bool held = host::GetDriveType(root) != host::DRIVE_NO_ROOT_DIR || drives.unitOf(letter) >= 0;
        if (letter == own || !held) letters += letter;
    }
    return letters;
}

bool ApplyDriveLetter(CMountDoc& doc, int unit, char letter) {
    // The letter is uppercased so that 'e' compares equal to the stored 'E'.
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const char old = doc.Drives().letterOf(unit);
    if (!old || letter == old) return false;
    if (!common::AssignDriveLetter(doc.Drives(), doc.SystemKind(), unit, letter)) return false;
    // On Windows 95 there is no refresh, so the drive list keeps the old letter until the next
    // start.
    if (doc.SystemKind() == host::VER_PLATFORM_WIN32_WINDOWS) {
        ShowMessage(doc.Messages(), IDS_CD_ROMS_CHANGED);
        return true;
    }
    doc.Messages().show(std::string(1, letter) + ":", kAppName, host::MB_OK);
    doc.Refresh();
    return true;
}

}  // namespace mount
