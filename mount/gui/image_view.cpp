/*
 * Builds the container list pane: one ContainerModel is shown by a QListView for the two icon
 * modes and by a QTreeView for the report, stacked so only the current mode's view is visible.
 * Both views share one selection model, so the current row carries across a mode change. The
 * constructor registers the pane with the document, which then calls Refresh and RemoveEntry on
 * it. SetViewMode swaps the views and captures the report's widths when leaving details mode.
 * Refresh fits never-stored columns once, and the event filter turns double clicks, Delete and Tab
 * into document operations or frame callbacks.
 */
#include "mount/gui/image_view.h"

#include <QHeaderView>
#include <algorithm>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QTreeView>

#include "mount/commands.h"
#include "mount/frame_layout.h"
#include "mount/gui/container_model.h"

namespace mount::gui {
namespace {

// A column fitted to its texts at the first start grows no wider than this.
constexpr int kWidestFit = 320;

}  // namespace

// The stacked layout is created with this widget as its parent, so it becomes the pane's layout;
// the icon list is added first and stays shown until SetViewMode picks a view.
CImageView::CImageView(CMountDoc& doc, host::DWORD mountViewSize, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_model(new ContainerModel(doc, this)), m_icons(new QListView(this)),
      m_report(new QTreeView(this)), m_stack(new QStackedLayout(this)), m_mode(ViewModeFromBits(mountViewSize)) {
    m_doc.SetContainerView(this);
    // A single selection model for both views means that switching the stacked widget keeps the
    // current index, which CurrentItem and the highlight both read.
    auto* selection = new QItemSelectionModel(m_model, this);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_icons), static_cast<QAbstractItemView*>(m_report)}) {
        view->setModel(m_model);
        view->setSelectionModel(selection);
        setUpView(view);
    }
    m_report->setRootIsDecorated(false);
    m_report->setItemsExpandable(false);
    m_report->setUniformRowHeights(true);
    m_report->setAllColumnsShowFocus(true);
    // View sorting stays off so the tree never reorders rows by itself; header clicks call the
    // model's sort, always ascending, so a second click on the same heading leaves the order
    // unchanged.
    m_report->setSortingEnabled(false);
    m_report->header()->setSectionsClickable(true);
    m_report->header()->setSortIndicatorShown(false);
    m_report->header()->setStretchLastSection(true);
    m_report->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The report only starts drags, while the icon list below also accepts drops and moves by
    // default.
    m_report->setDragDropMode(QAbstractItemView::DragOnly);
    connect(m_report->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_model->sort(column, Qt::AscendingOrder);
    });
    m_icons->setWordWrap(true);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setLayoutMode(QListView::Batched);
    m_icons->setDragDropMode(QAbstractItemView::DragDrop);
    m_icons->setDefaultDropAction(Qt::MoveAction);
    m_stack->addWidget(m_icons);
    m_stack->addWidget(m_report);
    // Mirrors the current row into the model's highlight, -1 when there is none, before telling
    // the frame.
    connect(selection, &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        m_model->SetHighlightRow(current.isValid() ? current.row() : -1);
        if (onCurrentChanged) onCurrentChanged();
    });

    // Stored widths fill the first entries of m_widths. A width of zero or less means the column
    // was never stored, so the report fits it to its texts at the first Refresh that has rows.
    const auto stored = ReadColumnWidths();
    std::copy(stored.begin(), stored.end(), m_widths.begin());
    m_fitPending = std::any_of(stored.begin(), stored.end(), [](int w) { return w <= 0; });
    applyWidths();
    // m_mode is cleared first so that, when the stored mode is details, SetViewMode does not
    // capture the report's widths into m_widths; that would replace the zero markers with the
    // heading widths just applied and stop the fit.
    const host::UINT mode = m_mode;
    m_mode = 0;
    SetViewMode(mode);
}

// Unregisters so the document no longer calls into a destroyed pane.
CImageView::~CImageView() { m_doc.SetContainerView(nullptr); }

void CImageView::setUpView(QAbstractItemView* view) {
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Keys arrive at the view widget and mouse clicks at its viewport, so both are filtered.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
        if (onContextMenu) onContextMenu(view->viewport()->mapToGlobal(pos));
    });
}

void CImageView::Refresh() {
    m_model->Refresh();
    // Fitting an empty list would measure only the headings and then clear the flag, so the fit
    // waits until there are rows.
    if (!m_fitPending || m_model->rowCount() == 0) return;
    // Columns whose width was never stored fit their texts once, so the first
    // start shows whole descriptions and paths; widths the user set stay.
    for (int c = 0; c < kStoredColumns; ++c)
        if (m_widths[static_cast<std::size_t>(c)] <= 0) {
            // The heading width from applyWidths is the floor and kWidestFit the ceiling: with a
            // heading of 80, contents of 500 give 320 and contents of 40 give 80. m_widths keeps
            // its zero, so the fitted width is stored only once it is captured from the report.
            const int heading = m_report->columnWidth(c);
            m_report->resizeColumnToContents(c);
            m_report->setColumnWidth(c, std::max(heading, std::min(m_report->columnWidth(c), kWidestFit)));
        }
    m_fitPending = false;
}

bool CImageView::ShowsDetails() const { return m_mode == ID_DETAILS; }

void CImageView::RemoveEntry(const CContainerEntry* entry) { m_model->RemoveEntry(entry); }

QAbstractItemView* CImageView::ActiveView() const {
    return m_mode == ID_DETAILS ? static_cast<QAbstractItemView*>(m_report) : m_icons;
}

void CImageView::captureWidths() {
    for (int c = 0; c < kStoredColumns; ++c) m_widths[static_cast<std::size_t>(c)] = m_report->columnWidth(c);
}

void CImageView::applyWidths() {
    const QFontMetrics metrics(m_report->header()->font());
    for (int c = 0; c < kContainerColumns; ++c) {
        int width = m_widths[static_cast<std::size_t>(c)];
        if (width <= 0)
            width = metrics.horizontalAdvance(m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) +
                    kHeadingPadding;
        m_report->setColumnWidth(c, width);
    }
}

std::array<int, kContainerColumns> CImageView::ColumnWidths() const {
    std::array<int, kContainerColumns> widths{};
    for (int c = 0; c < kContainerColumns; ++c) widths[static_cast<std::size_t>(c)] = m_report->columnWidth(c);
    return widths;
}

// Values other than the three mode commands change nothing. Leaving details mode first captures
// the report's widths, so a later save or return to details keeps what the user set.
void CImageView::SetViewMode(host::UINT mode) {
    if (mode != ID_LARGE_ICONS && mode != ID_SMALL_ICONS && mode != ID_DETAILS) return;
    if (m_mode == ID_DETAILS) captureWidths();
    // Focus is checked on the old view so the new view can take it over afterwards.
    const bool hadFocus = ActiveView()->hasFocus();
    m_mode = mode;
    const int line = fontMetrics().height();
    if (mode == ID_LARGE_ICONS) {
        m_icons->setViewMode(QListView::IconMode);
        m_icons->setIconSize(QSize(32, 32));
        m_icons->setFlow(QListView::LeftToRight);
        // Each grid cell holds a 32-pixel icon and three text lines: with a 15-pixel line the cell
        // is 105 by 83.
        m_icons->setGridSize(QSize(line * 7, 32 + line * 3 + 6));
        m_icons->setMovement(m_autoArrange ? QListView::Static : QListView::Free);
        m_icons->setWrapping(true);
    } else if (mode == ID_SMALL_ICONS) {
        m_icons->setViewMode(QListView::ListMode);
        m_icons->setIconSize(QSize(16, 16));
        m_icons->setGridSize(QSize());
        m_icons->setFlow(QListView::TopToBottom);
        m_icons->setWrapping(true);
        m_icons->setMovement(QListView::Static);
        m_icons->setSpacing(2);
    } else {
        // Details mode refreshes the model, which also runs a pending column fit now that the
        // report is in use.
        Refresh();
    }
    // In QListView the movement setting also switches dragging and dropping, and Static turns them
    // off, so both are switched back on after every mode's setup.
    m_icons->setDragEnabled(true);
    m_icons->setAcceptDrops(true);
    m_stack->setCurrentWidget(ActiveView());
    if (hadFocus) ActiveView()->setFocus();
}

void CImageView::ToggleAutoArrange() {
    m_autoArrange = !m_autoArrange;
    if (m_mode == ID_LARGE_ICONS) {
        m_icons->setMovement(m_autoArrange ? QListView::Static : QListView::Free);
        m_icons->doItemsLayout();
    }
}

void CImageView::SaveColumnWidths() {
    // In details mode the report may have been resized since the last capture, so it is read
    // first; in the icon modes m_widths already holds what was captured when details mode was
    // left.
    if (m_mode == ID_DETAILS) captureWidths();
    std::array<int, kStoredColumns> widths{};
    std::copy_n(m_widths.begin(), kStoredColumns, widths.begin());
    WriteColumnWidths(m_doc.Messages(), widths);
}

void CImageView::FocusItem(int row) {
    QAbstractItemView* view = ActiveView();
    view->setFocus();
    // -1 picks the current row, or row 0 when there is none; a row past the end only moves the
    // focus.
    if (row < 0) row = view->currentIndex().isValid() ? view->currentIndex().row() : 0;
    if (row < m_model->rowCount())
        view->selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                             QItemSelectionModel::Rows);
}

int CImageView::CurrentItem() const {
    const QModelIndex current = ActiveView()->currentIndex();
    // The model row goes through IndexAt because sorting makes model rows differ from catalogue
    // indices.
    return current.isValid() ? m_model->IndexAt(current.row()) : -1;
}

void CImageView::DeleteSelected() {
    const int index = CurrentItem();
    if (index < 0) return;
    m_doc.DeleteEntry(index);
    // The frame is told after every delete so it reflects the new current item.
    if (onCurrentChanged) onCurrentChanged();
}

void CImageView::InsertRow(int row) {
    const int index = m_model->IndexAt(row);
    // A unit of -1 leaves the choice of drive to the document; rows without a catalogue index do
    // nothing.
    if (index >= 0) m_doc.OnInsertCommand(index, -1);
}

bool CImageView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == m_icons->viewport() || watched == m_report->viewport())) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only the visible view receives clicks, so its indexAt resolves the row. A left double
        // click on an item inserts it and is consumed, while a double click on empty space goes on
        // to the view.
        const QModelIndex hit = ActiveView()->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && hit.isValid()) {
            InsertRow(hit.row());
            return true;
        }
    }
    // Delete is always consumed. Tab is consumed only with no modifier and with onTab set;
    // otherwise the view's normal focus handling applies.
    if (event->type() == QEvent::KeyPress && (watched == m_icons || watched == m_report)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // While a label is edited the keys go to the editor, not here.
        if (key->key() == Qt::Key_Delete) {
            DeleteSelected();
            return true;
        }
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && onTab) {
            onTab();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace mount::gui
