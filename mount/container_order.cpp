/*
 * Orders and edits the rows of the container list. CompareEntries gives a three-way result for one
 * report column. ApplyLabelEdit and AddDroppedFiles turn a finished label edit and a window drop
 * into changes on a CMountDoc.
 */
#include "mount/container_order.h"

#include "host/drives/dos_path.h"
#include "mount/mount_doc.h"

namespace mount {
namespace {

template <typename T>
int threeWay(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Layouts 1 and 3 count as compressed; every other layout counts as uncompressed.
bool compressed(const CContainerEntry& entry) { return entry.Layout() == 1 || entry.Layout() == 3; }

}  // namespace

int CompareEntries(const CContainerEntry& a, const CContainerEntry& b, int column) {
    switch (column) {
    case 0: return a.m_description.compare(b.m_description);
    case 1: return a.m_path.compare(b.m_path);
    // As signed characters, drive bytes of 0x80 and above become negative and sort before a blank
    // (0x20).
    case 2: return threeWay(static_cast<signed char>(a.m_defaultDrive), static_cast<signed char>(b.m_defaultDrive));
    // Compares the booleans, so false (unit -1, in no drive) sorts before true whatever the unit
    // number.
    case 3: return threeWay(a.m_unit != -1, b.m_unit != -1);
    case 4: return threeWay(compressed(a), compressed(b));
    case 5: return threeWay(a.m_size, b.m_size);
    case 6: return a.m_date.compare(b.m_date);
    default: return 0;
    }
}

bool ApplyLabelEdit(CMountDoc& doc, int index, std::string_view text) {
    const CContainerEntry* entry = doc.Entry(index);
    // A null entry means the index is out of range. Text equal to the path is the label the row
    // showed for a blank description, so nothing is written.
    if (!entry || text == entry->m_path) return false;
    return doc.SetDescription(index, text);
}

int AddDroppedFiles(CMountDoc& doc, const std::vector<std::string>& hostPaths) {
    std::vector<std::string> containers;
    for (const std::string& hostPath : hostPaths) {
        auto dosPath = host::DosPath::fromHost(hostPath);
        if (dosPath && IsContainerFile(*dosPath)) containers.push_back(*dosPath);
    }
    doc.AddFiles(containers);
    // Refresh runs only when at least one file passed.
    if (!containers.empty()) doc.Refresh();
    return static_cast<int>(containers.size());
}

}  // namespace mount
