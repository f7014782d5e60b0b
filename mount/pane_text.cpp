/*
 * Builds the texts of the drive pane and the container pane from the document and lays them out as
 * aligned plain-text tables. DriveRow and ContainerRowText each turn one drive unit or one
 * catalogue entry into cells, taking fixed words from the string table. FormatPanes collects one
 * row per unit and one per catalogue entry, then hands each list with its headings to formatTable.
 * formatTable sizes every column to its widest cell.
 */
#include "mount/pane_text.h"

#include <algorithm>
#include <vector>

#include "mount/strings.h"

namespace mount {
namespace {

template <std::size_t N>
std::string formatTable(const std::array<std::string, N>& headings, const std::vector<std::array<std::string, N>>& rows) {
    // A column's width is the longest of its heading and all its cells. Each table is measured on
    // its own, so the drive table and the container table align independently.
    std::array<std::size_t, N> widths{};
    for (std::size_t c = 0; c < N; ++c) {
        widths[c] = headings[c].size();
        for (const auto& row : rows) widths[c] = std::max(widths[c], row[c].size());
    }
    auto line = [&](const std::array<std::string, N>& cells) {
        std::string text;
        for (std::size_t c = 0; c < N; ++c) {
            text += cells[c];
            // Every column but the last is padded to its width plus two spaces. With a width of 5,
            // the 4-character cell "(D:)" gets 5 - 4 + 2 = 3 spaces. Trailing spaces, for example
            // after an empty last cell, are trimmed afterwards.
            if (c + 1 < N) text += std::string(widths[c] - cells[c].size() + 2, ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text + "\n";
    };
    std::string out = line(headings);
    for (const auto& row : rows) out += line(row);
    return out;
}

}  // namespace

std::array<std::string, 2> DriveRow(const CMountDoc& doc, int unit) {
    const CContainerEntry* entry = doc.EntryInUnit(unit);
    return {kStrings.format(IDS_DRIVE_TEXT, {doc.Drives().letterOf(unit)}),
            entry ? entry->Label() : kStrings.text(IDS_NO_DISC)};
}

std::array<std::string, 2> DriveHeadings() { return {kStrings.text(IDS_COL_DRIVE), kStrings.text(IDS_COL_DESCRIPTION)}; }

ContainerRow ContainerRowText(const CContainerEntry& entry) {
    // The in-use column says Yes whenever the entry sits in a unit, that is, when m_unit is not
    // -1.
    return {entry.Label(),
            entry.m_path,
            std::string(1, entry.m_defaultDrive),
            kStrings.text(entry.m_unit != -1 ? IDS_YES : IDS_NO),
            DataCompressedText(entry),
            std::to_string(entry.m_size),
            entry.m_date};
}

ContainerRow ContainerHeadings() {
    return {kStrings.text(IDS_COL_DESCRIPTION), kStrings.text(IDS_COL_FILE_NAME), kStrings.text(IDS_DEFAULT_DRIVE),
            kStrings.text(IDS_COL_IN_USE),      kStrings.text(IDS_COL_COMPRESSED), kStrings.text(IDS_COL_SIZE),
            kStrings.text(IDS_COL_DATE)};
}

std::string FormatPanes(const CMountDoc& doc) {
    std::vector<std::array<std::string, 2>> drives;
    for (int unit = 0; unit < doc.Drives().count(); ++unit) drives.push_back(DriveRow(doc, unit));
    std::vector<ContainerRow> containers;
    for (int i = 0; i < doc.EntryCount(); ++i) containers.push_back(ContainerRowText(*doc.Entry(i)));
    // The drive table comes first, then a blank line, then the container table.
    return formatTable(DriveHeadings(), drives) + "\n" + formatTable(ContainerHeadings(), containers);
}

}  // namespace mount
