/*
 * Shows one row per drive in two columns, a letter with a full or empty picture and the disc
 * label, and registers itself with the document while it exists. Refresh resizes the rows to the
 * document's drive count, rewrites every row and widens the label column to the widest label of
 * any full drive. The current row is painted with the inactive highlight and reported through
 * onCurrentChanged. Tab, Alt+Enter, a double click and the context menu are handed to callbacks
 * the frame sets. A drag record in kDragFormat dropped on a row asks the document to insert that
 * path into that row's drive.
 */
#include "mount/gui/mount_view.h"

#include <QMouseEvent>

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QStandardItemModel>

#include "mount/drag_record.h"
#include "mount/gui/container_model.h"
#include "mount/gui/pictures.h"
#include "mount/pane_text.h"

namespace mount::gui {
namespace {

// Room for the icon and the cell margins around a label.
constexpr int kLabelMargin = 12;

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CMountView::CMountView(CMountDoc& doc, QWidget* parent)
    : QTreeView(parent), m_doc(doc), m_model(new QStandardItemModel(0, 2, this)) {
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The document keeps this pointer until the destructor clears it.
    m_doc.SetDriveView(this);

    const auto headings = DriveHeadings();
    const QFontMetrics metrics(header()->font());
    for (int c = 0; c < 2; ++c) {
        m_model->setHorizontalHeaderItem(c, new QStandardItem(qs(headings[static_cast<std::size_t>(c)])));
        // Each column starts as wide as its heading text plus padding.
        setColumnWidth(c, metrics.horizontalAdvance(qs(headings[static_cast<std::size_t>(c)])) + kHeadingPadding);
    }
    // Each drive gets a row with its letter and an empty picture; labels and full pictures come
    // with Refresh.
    for (int unit = 0; unit < m_doc.Drives().count(); ++unit) {
        auto* letter = new QStandardItem(DrivePicture(false), qs(DriveRow(m_doc, unit)[0]));
        m_model->appendRow({letter, new QStandardItem()});
    }
    // The letters column is wide enough for its picture and "(E:)".
    resizeColumnToContents(0);
    // For example, content of 40 px and a heading of 60 px give max(40 + padding, 60 + padding).
    setColumnWidth(0, std::max(columnWidth(0) + kHeadingPadding,
                               metrics.horizontalAdvance(qs(headings[0])) + kHeadingPadding));
    // The highlight is painted before onCurrentChanged, so the frame's update sees the new row.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        setHighlight(current.isValid() ? current.row() : -1);
        if (onCurrentChanged) onCurrentChanged();
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The click position is mapped to global coordinates for the frame's menu.
        if (onContextMenu) onContextMenu(viewport()->mapToGlobal(pos));
    });
}

CMountView::~CMountView() { m_doc.SetDriveView(nullptr); }

void CMountView::setRow(int unit) {
    const auto text = DriveRow(m_doc, unit);
    const bool full = m_doc.UnitHasEntry(unit);
    QStandardItem* letter = m_model->item(unit, 0);
    letter->setText(qs(text[0]));
    letter->setIcon(DrivePicture(full));
    m_model->item(unit, 1)->setText(qs(text[1]));
    // Only full drives count toward the widest label, so a drive's empty-drive text never widens
    // the column. A 90 px label sets at least 102.
    if (full) m_widestLabel = std::max(m_widestLabel, fontMetrics().horizontalAdvance(qs(text[1])) + kLabelMargin);
}

void CMountView::Refresh() {
    // The widest label is reset so that a label now ejected no longer keeps the column wide.
    m_widestLabel = 0;
    // The drive count changes only when the drive service restarted.
    while (m_model->rowCount() > m_doc.Drives().count()) m_model->removeRow(m_model->rowCount() - 1);
    while (m_model->rowCount() < m_doc.Drives().count()) m_model->appendRow({new QStandardItem(), new QStandardItem()});
    for (int unit = 0; unit < m_model->rowCount(); ++unit) setRow(unit);
    fitLabelColumn();
}

void CMountView::fitLabelColumn() {
    // The label column fills the rest of the viewport but never gets narrower than the widest
    // label. With a 300 px viewport, 80 px letters and a 250 px label it is 250, and the view
    // scrolls sideways.
    setColumnWidth(1, std::max(viewport()->width() - columnWidth(0), m_widestLabel));
}

void CMountView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    fitLabelColumn();
}

int CMountView::CurrentRow() const {
    const QModelIndex current = currentIndex();
    // -1 means there is no current row.
    return current.isValid() ? current.row() : -1;
}

void CMountView::FocusRow(int row) {
    setFocus();
    // The view takes focus even for an out-of-range row; -1 only focuses it.
    if (row >= 0 && row < m_model->rowCount())
        selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CMountView::setHighlight(int row) {
    // The inactive colours keep the current drive visible while focus is in the other pane.
    const QBrush highlight = QGuiApplication::palette().brush(QPalette::Inactive, QPalette::Highlight);
    const QBrush text = QGuiApplication::palette().brush(QPalette::Inactive, QPalette::HighlightedText);
    for (int c = 0; c < 2; ++c) {
        // item() gives null for row -1, so the first call and a cleared current row skip that
        // side.
        if (QStandardItem* old = m_model->item(m_highlightRow, c)) {
            old->setData(QVariant(), Qt::BackgroundRole);
            old->setData(QVariant(), Qt::ForegroundRole);
        }
        if (QStandardItem* now = m_model->item(row, c)) {
            now->setBackground(highlight);
            now->setForeground(text);
        }
    }
    m_highlightRow = row;
}

bool CMountView::event(QEvent* event) {
    // Tab goes to the container list rather than along the focus chain.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && onTab) {
            onTab();
            return true;
        }
        // The keypad bit is masked out, so Alt with either Enter key opens properties, but only
        // when a drive is current.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier && onProperties && CurrentRow() >= 0) {
            onProperties();
            return true;
        }
    }
    return QTreeView::event(event);
}

void CMountView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex hit = indexAt(event->position().toPoint());
    // Anything other than a left double click on a row keeps the tree view's own behaviour.
    if (event->button() != Qt::LeftButton || !hit.isValid() || !onProperties) return QTreeView::mouseDoubleClickEvent(event);
    FocusRow(hit.row());
    onProperties();
}

void CMountView::dragEnterEvent(QDragEnterEvent* event) {
    // Only the container list's drag format is taken here, always as a copy.
    if (!event->mimeData()->hasFormat(kDragFormat)) return QTreeView::dragEnterEvent(event);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CMountView::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex over = indexAt(event->position().toPoint());
    // The current drive follows the pointer during any drag, before the format is checked.
    if (over.isValid() && over.row() != CurrentRow()) {
        selectionModel()->setCurrentIndex(m_model->index(over.row(), 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    if (!event->mimeData()->hasFormat(kDragFormat)) return QTreeView::dragMoveEvent(event);
    // Outside the rows the drop is refused.
    if (!over.isValid()) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CMountView::dropEvent(QDropEvent* event) {
    const QModelIndex over = indexAt(event->position().toPoint());
    if (!event->mimeData()->hasFormat(kDragFormat) || !over.isValid()) return event->ignore();
    const QByteArray bytes = event->mimeData()->data(kDragFormat);
    auto record = decodeDragRecord(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // A record that fails to decode is refused without touching the document.
    if (!record) return event->ignore();
    // The row under the pointer is the drive the container goes into.
    m_doc.OnInsertPathCommand(record->path, over.row());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace mount::gui
