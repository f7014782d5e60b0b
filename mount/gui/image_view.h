#pragma once
// CImageView: the container list pane. One model shown either by a list view
// (large or small icons) or by a tree view (the seven-column report), both
// sharing one selection, so the current item survives a change of mode. The
// view translates clicks, keys, drags and edits into catalogue operations.

#include <QWidget>
#include <array>
#include <functional>

#include "host/base/win_types.h"
#include "mount/mount_doc.h"
#include "mount/pane_text.h"

class QAbstractItemView;
class QListView;
class QStackedLayout;
class QTreeView;

namespace mount::gui {

class ContainerModel;

class CImageView : public QWidget, public ContainerListView {
public:
    // Reads the mode from `mountViewSize` and the column widths from the
    // registry, and registers itself with the catalogue.
    CImageView(CMountDoc& doc, host::DWORD mountViewSize, QWidget* parent = nullptr);
    ~CImageView() override;

    // ContainerListView
    void Refresh() override;
    bool ShowsDetails() const override;
    void RemoveEntry(const CContainerEntry* entry) override;

    // 32777, 32778 or 32786; other values are ignored.
    void SetViewMode(host::UINT mode);
    host::UINT ViewMode() const { return m_mode; }
    void ToggleAutoArrange();
    bool AutoArrange() const { return m_autoArrange; }
    // Writes ImageColumn0..5 (capturing the report's widths first in details mode).
    void SaveColumnWidths();
    std::array<int, kContainerColumns> ColumnWidths() const;

    // Gives the view the focus and `row` the focused state (-1: the current
    // item, else the first row).
    void FocusItem(int row = -1);
    // The catalogue index of the current item, -1 for none.
    int CurrentItem() const;
    // Delete (32775 and the Delete key) of the current item.
    void DeleteSelected();
    // Double click: the entry of `row` into its default drive or the first free one.
    void InsertRow(int row);

    QAbstractItemView* ActiveView() const;
    QListView* IconView() const { return m_icons; }
    QTreeView* ReportView() const { return m_report; }
    ContainerModel* Model() const { return m_model; }

    // Set by the frame: Tab, the context menu at a global position, and any
    // change of the current item.
    std::function<void()> onTab;
    std::function<void(const QPoint&)> onContextMenu;
    std::function<void()> onCurrentChanged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void captureWidths();
    void applyWidths();
    void setUpView(QAbstractItemView* view);

    CMountDoc& m_doc;
    ContainerModel* m_model;
    QListView* m_icons;
    QTreeView* m_report;
    QStackedLayout* m_stack;
    host::UINT m_mode;
    bool m_autoArrange = false;
    bool m_fitPending = false;  // columns without a stored width still to fit their texts
    std::array<int, kContainerColumns> m_widths{};
};

}  // namespace mount::gui
