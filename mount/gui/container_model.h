#pragma once
// The container list's model: one row per catalogue entry, each row carrying
// the entry it shows (so every operation on a row acts on that entry also
// after sorting), the seven report columns as the core words them, the
// entry's own icon or the default picture, and the drop highlight of the
// current row. A refresh puts the rows back into catalogue order by moving
// them (persistent indexes, so the views' current index and selection, stay
// on their entries) and adds new ones; only a delete removes a row.

#include <QAbstractTableModel>
#include <QIcon>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include "mount/mount_doc.h"
#include "mount/pane_text.h"

namespace mount::gui {

// Room beside a column heading's text, in both views of the window.
inline constexpr int kHeadingPadding = 15;

inline constexpr const char* kDragFormat = "Tarnwick";

class ContainerModel : public QAbstractTableModel {
public:
    explicit ContainerModel(CMountDoc& doc, QObject* parent = nullptr);

    // Rebuilds the rows from the catalogue in catalogue order, loading each
    // entry's icon file while its image index is 0.
    void Refresh();
    // Takes the row of `entry` out.
    void RemoveEntry(const CContainerEntry* entry);

    CContainerEntry* EntryAt(int row) const;
    int RowOf(const CContainerEntry* entry) const;
    // The catalogue index of the entry a row carries, or -1.
    int IndexAt(int row) const;
    // The row drawn with the drop highlight (-1 none).
    void SetHighlightRow(int row);
    int HighlightRow() const { return m_highlightRow; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void sort(int column, Qt::SortOrder order) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    void loadIcon(CContainerEntry& entry);
    // Moves row order[i] to row i, carrying the persistent indexes along.
    void reorder(const std::vector<std::size_t>& order);
    // The host file of a DOS path, looked up in a listing of its folder taken
    // once per refresh: a missing icon file costs no folder scan of its own.
    std::optional<std::filesystem::path> findFile(const std::string& dosPath);

    CMountDoc& m_doc;
    std::vector<CContainerEntry*> m_rows;
    std::vector<ContainerRow> m_texts;
    std::vector<QIcon> m_icons;  // image index -> picture; 0 is the default
    int m_highlightRow = -1;
    bool m_inEdit = false;       // a label edit is being committed
    bool m_movePending = false;  // rows to move back into catalogue order after it
    // Folder (DOS, upper case) -> upper-case file name -> host path; per refresh.
    std::unordered_map<std::string, std::unordered_map<std::string, std::filesystem::path>> m_listings;
};

}  // namespace mount::gui
