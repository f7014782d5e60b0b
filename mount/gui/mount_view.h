#pragma once
// CMountView: the drive list pane. One row per virtual drive (its letter in
// parentheses with an empty or a disc picture, and the label of the container
// it holds or "No Disc In Drive"); the drop target for containers dragged
// from the container list; where Insert and Eject find their drive.

#include <QTreeView>
#include <functional>

#include "mount/mount_doc.h"

class QStandardItemModel;

namespace mount::gui {

class CMountView : public QTreeView, public DriveListView {
public:
    explicit CMountView(CMountDoc& doc, QWidget* parent = nullptr);
    ~CMountView() override;

    // DriveListView: rewrites every row and fits the label column.
    void Refresh() override;
    // The current row (= unit), -1 for none.
    int CurrentRow() const;
    // Gives the view the focus and `row` the focused state.
    void FocusRow(int row);
    // The widest container label shown since the last refresh began (pixels).
    int WidestLabel() const { return m_widestLabel; }
    // The row drawn with the drop highlight.
    int HighlightRow() const { return m_highlightRow; }

    std::function<void()> onTab;
    std::function<void(const QPoint&)> onContextMenu;
    std::function<void()> onCurrentChanged;
    // Alt+Enter or a double click on a row: the drive's properties.
    std::function<void()> onProperties;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void fitLabelColumn();
    void setHighlight(int row);
    void setRow(int unit);

    CMountDoc& m_doc;
    QStandardItemModel* m_model;
    int m_widestLabel = 0;
    int m_highlightRow = -1;
};

}  // namespace mount::gui
