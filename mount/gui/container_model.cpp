/*
 * Implements the table model behind the container list. Each row holds a pointer to a catalogue
 * entry plus a cached ContainerRow of column texts, and m_icons maps an entry's image index to a
 * picture. Refresh does most of the work: it drops rows whose entry left the catalogue, moves the
 * rest back into catalogue order through reorder, inserts new entries, then reloads icons and
 * texts. sort uses the same reorder, so persistent indexes follow their entries. setData sends a
 * label edit through ApplyLabelEdit and, if the refresh inside it had to defer a move, queues
 * another Refresh.
 */
#include "mount/gui/container_model.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>
#include <algorithm>
#include <numeric>

#include "common/container_files.h"
#include "host/drives/dos_path.h"
#include <cctype>
#include "mount/container_order.h"
#include "mount/drag_record.h"
#include "mount/gui/pictures.h"

namespace mount::gui {

ContainerModel::ContainerModel(CMountDoc& doc, QObject* parent) : QAbstractTableModel(parent), m_doc(doc) {
    // Slot 0 is the default picture, shown for image index 0 and for any index beyond m_icons.
    m_icons.push_back(ContainerPicture());
}

namespace {

// File names match case-insensitively because both the cached keys and the looked-up names pass
// through this.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// The folder part keys the cache. The first lookup in a folder lists it once, and later lookups
// during the same refresh only search that map. A folder that cannot be mapped to the host still
// gets an empty map, so it is not tried again and every name in it misses. The remainder after the
// folder prefix is upper-cased and looked up.
std::optional<std::filesystem::path> ContainerModel::findFile(const std::string& dosPath) {
    const std::string folder = common::containerFolder(dosPath);
    auto listing = m_listings.find(upper(folder));
    if (listing == m_listings.end()) {
        listing = m_listings.emplace(upper(folder), std::unordered_map<std::string, std::filesystem::path>()).first;
        if (auto hostFolder = host::DosPath::toHost(folder)) {
            std::error_code ec;
            // The error_code constructor turns a folder that cannot be opened into an empty
            // listing instead of an exception.
            for (const auto& item : std::filesystem::directory_iterator(*hostFolder, ec))
                listing->second.emplace(upper(item.path().filename().string()), item.path());
        }
    }
    auto found = listing->second.find(upper(dosPath.substr(folder.size())));
    if (found == listing->second.end()) return std::nullopt;
    return found->second;
}

void ContainerModel::loadIcon(CContainerEntry& entry) {
    // Only an entry still on the default picture that names an icon file gets here, so each
    // entry's icon is loaded at most once per model.
    if (entry.m_imageIndex != 0 || entry.m_iconPath.empty()) return;
    auto hostPath = findFile(entry.m_iconPath);
    if (!hostPath) return;
    QIcon icon(QString::fromStdString(hostPath->string()));
    // QIcon accepts any path; only a file that gives a picture counts.
    if (icon.availableSizes().isEmpty()) return;
    // The new picture's position becomes the entry's image index; the first icon loaded gets 1.
    entry.m_imageIndex = static_cast<std::int32_t>(m_icons.size());
    m_icons.push_back(icon);
}

void ContainerModel::Refresh() {
    // The highlighted entry is kept by pointer because rows move below; RowOf finds its new row at
    // the end, or -1 if it was removed.
    CContainerEntry* highlighted = EntryAt(m_highlightRow);
    // Cleared so this refresh sees icon files added since the last one.
    m_listings.clear();
    const int count = m_doc.EntryCount();
    // Maps each catalogue entry to its catalogue position; used both to find vanished rows and as
    // the sort key.
    std::unordered_map<const CContainerEntry*, int> catalogueIndex;
    catalogueIndex.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) catalogueIndex.emplace(m_doc.Entry(i), i);

    // A row whose entry left the catalogue without RemoveEntry would point at
    // a destroyed entry: it goes.
    for (int row = static_cast<int>(m_rows.size()) - 1; row >= 0; --row)
        if (!catalogueIndex.count(m_rows[static_cast<std::size_t>(row)])) {
            // The loop walks from the bottom up so that erasing a row does not shift the rows
            // still to be checked.
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            m_texts.erase(m_texts.begin() + row);
            endRemoveRows();
        }

    // The rows go back to catalogue order as a move of rows, not a rewrite of
    // their contents: the persistent indexes (the views' current index and
    // selection) follow their entries, so every later command acts on the
    // entry the user chose, whatever the sort showed before.
    std::vector<std::size_t> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    // Orders row positions by catalogue index. For example, rows holding catalogue positions 2, 0,
    // 1 give order 1, 2, 0, so row 1 moves to row 0.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return catalogueIndex[m_rows[a]] < catalogueIndex[m_rows[b]];
    });
    // Inside a label edit's commit the view still holds its editor: the rows
    // move once the edit has ended (a rename adds no entry).
    const bool moveLater = m_inEdit && !std::is_sorted(order.begin(), order.end());
    // A deferred move also skips the insert loop below. No row goes in ahead of the open editor,
    // and the Refresh queued by setData does both steps later.
    if (moveLater) m_movePending = true;
    else if (!std::is_sorted(order.begin(), order.end())) reorder(order);

    // Entries new to the list enter at their catalogue positions.
    for (int i = 0; i < count && !moveLater; ++i) {
        CContainerEntry* entry = m_doc.Entry(i);
        // After removal and reordering, the rows follow catalogue order with gaps. A mismatch at
        // position i therefore means catalogue entry i is new and goes in here.
        if (i < rowCount() && m_rows[static_cast<std::size_t>(i)] == entry) continue;
        beginInsertRows({}, i, i);
        m_rows.insert(m_rows.begin() + i, entry);
        m_texts.insert(m_texts.begin() + i, ContainerRow{});
        endInsertRows();
    }

    // Bounded by rowCount as well, because a deferred move leaves fewer rows than catalogue
    // entries.
    for (int i = 0; i < count && i < rowCount(); ++i) {
        CContainerEntry& entry = *m_rows[static_cast<std::size_t>(i)];
        loadIcon(entry);
        // Availability is rechecked on every refresh, before the row's texts are formed.
        entry.CheckAvailable();
        ContainerRow text = ContainerRowText(entry);
        // A compression column that could not be read keeps what it showed.
        if (text[4].empty()) text[4] = m_texts[static_cast<std::size_t>(i)][4];
        m_texts[static_cast<std::size_t>(i)] = std::move(text);
    }
    // One dataChanged over the whole table covers all the rewritten texts and icons.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kContainerColumns - 1));
    m_highlightRow = RowOf(highlighted);
    // Cleared again so the cached listings never outlive the refresh.
    m_listings.clear();
}

// Builds the new vectors in the given order and fills newRow as the inverse mapping, old row to
// new row. That lets each persistent index, in any column, be moved to where its entry went. Qt
// requires layoutAboutToBeChanged before the persistent list is read and layoutChanged after it is
// updated.
void ContainerModel::reorder(const std::vector<std::size_t>& order) {
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<int> newRow(m_rows.size());
    std::vector<CContainerEntry*> rows;
    std::vector<ContainerRow> texts;
    rows.reserve(order.size());
    texts.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        newRow[order[i]] = static_cast<int>(i);
        rows.push_back(m_rows[order[i]]);
        // Texts are moved out of the old vector, which is replaced right after.
        texts.push_back(std::move(m_texts[order[i]]));
    }
    m_rows = std::move(rows);
    m_texts = std::move(texts);
    QModelIndexList after;
    for (const QModelIndex& old : before)
        after << index(newRow[static_cast<std::size_t>(old.row())], old.column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void ContainerModel::RemoveEntry(const CContainerEntry* entry) {
    const int row = RowOf(entry);
    // An entry without a row is ignored.
    if (row < 0) return;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    m_texts.erase(m_texts.begin() + row);
    // The highlight is cleared if it was this row and shifted up if it was below, so it keeps
    // marking the same entry.
    if (m_highlightRow == row) m_highlightRow = -1;
    else if (m_highlightRow > row) --m_highlightRow;
    endRemoveRows();
}

CContainerEntry* ContainerModel::EntryAt(int row) const {
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<std::size_t>(row)] : nullptr;
}

int ContainerModel::RowOf(const CContainerEntry* entry) const {
    auto it = std::find(m_rows.begin(), m_rows.end(), entry);
    return it == m_rows.end() ? -1 : static_cast<int>(it - m_rows.begin());
}

int ContainerModel::IndexAt(int row) const {
    const CContainerEntry* entry = EntryAt(row);
    // Looks the entry up by path, so the result is its catalogue index as it is now.
    return entry ? m_doc.FindEntry(entry->m_path) : -1;
}

void ContainerModel::SetHighlightRow(int row) {
    const int old = m_highlightRow;
    m_highlightRow = row;
    // Both the old and the new row are repainted so the highlight moves; -1 and other out-of-range
    // rows are skipped.
    for (int r : {old, row})
        if (r >= 0 && r < rowCount()) emit dataChanged(index(r, 0), index(r, kContainerColumns - 1));
}

int ContainerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ContainerModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kContainerColumns; }

QVariant ContainerModel::data(const QModelIndex& index, int role) const {
    const CContainerEntry* entry = EntryAt(index.row());
    if (!entry) return {};
    // m_texts runs parallel to m_rows, so a row EntryAt accepts also indexes the texts.
    const auto& texts = m_texts[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return QString::fromStdString(texts[static_cast<std::size_t>(index.column())]);
    case Qt::ToolTipRole: return index.column() == 0 ? QString::fromStdString(entry->m_path) : QVariant();
    case Qt::DecorationRole: {
        if (index.column() != 0) return {};
        const auto image = static_cast<std::size_t>(entry->m_imageIndex);
        // Indexes beyond m_icons fall back to the default picture.
        return image < m_icons.size() ? m_icons[image] : m_icons[0];
    }
    case Qt::BackgroundRole:
        if (index.row() == m_highlightRow) return QGuiApplication::palette().brush(QPalette::Inactive, QPalette::Highlight);
        return {};
    case Qt::ForegroundRole:
        // An unavailable entry keeps the disabled text colour even on the highlighted row.
        if (!entry->m_available) return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        if (index.row() == m_highlightRow)
            return QGuiApplication::palette().brush(QPalette::Inactive, QPalette::HighlightedText);
        return {};
    default: return {};
    }
}

QVariant ContainerModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Built on first use and shared by every later call.
    static const ContainerRow headings = ContainerHeadings();
    if (section < 0 || section >= kContainerColumns) return {};
    return QString::fromStdString(headings[static_cast<std::size_t>(section)]);
}

Qt::ItemFlags ContainerModel::flags(const QModelIndex& index) const {
    // The invalid root index accepts drops, so the empty area of the list is a drop target.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == 0) flags |= Qt::ItemIsEditable;
    return flags;
}

bool ContainerModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() != 0) return false;
    // The edit goes through the catalogue, which refreshes both panes.
    m_inEdit = true;
    const bool applied = ApplyLabelEdit(m_doc, IndexAt(index.row()), value.toString().toStdString());
    m_inEdit = false;
    // Queued so the deferred Refresh runs once control is back in the event loop, after the edit
    // has ended.
    if (m_movePending)
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_movePending = false;
                Refresh();
            },
            Qt::QueuedConnection);
    return applied;
}

void ContainerModel::sort(int column, Qt::SortOrder) {
    if (column < 0 || column >= kContainerColumns) return;
    std::vector<std::size_t> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    // Only the column decides the order; stable_sort keeps entries that compare equal in their
    // current relative order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return CompareEntries(*m_rows[a], *m_rows[b], column) < 0;
    });
    CContainerEntry* highlighted = EntryAt(m_highlightRow);
    reorder(order);
    // The highlight follows its entry to the new row.
    m_highlightRow = RowOf(highlighted);
}

QStringList ContainerModel::mimeTypes() const { return {kDragFormat}; }

// Only the first index's entry is dragged, serialized and wrapped by encodeDragRecord under
// kDragFormat; Qt's drag code takes ownership of the returned object.
QMimeData* ContainerModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty()) return nullptr;
    const CContainerEntry* entry = EntryAt(indexes.first().row());
    if (!entry) return nullptr;
    auto* data = new QMimeData;
    const std::string record = encodeDragRecord(entry->Serialize());
    data->setData(kDragFormat, QByteArray(record.data(), static_cast<qsizetype>(record.size())));
    return data;
}

Qt::DropActions ContainerModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions ContainerModel::supportedDropActions() const { return Qt::MoveAction; }

bool ContainerModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
    // Accepts any data carrying the list's own format, whatever the drop position.
    return data && data->hasFormat(kDragFormat);
}

// A drop inside the list only moves the icon; the rows stay as they are.
bool ContainerModel::dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) { return false; }

}  // namespace mount::gui
