/*
 * Builds the program's main window and routes its events to the document and to FrameCore. The
 * constructor reads the stored layout word and creates the tray helper. It then creates the
 * actions, menus, toolbar, status bar, the two panes in a splitter and the window placement, and
 * finally hands FrameCore its restore and close callbacks. Every command is a QAction keyed by its
 * command id, and UpdateCommands recomputes which actions are enabled and checked from the current
 * drive row, container item and view mode. Minimising and the close box ask FrameTray whether to
 * hide in the tray, and an accepted close stores the layout through SaveLayout, which writes at
 * most once.
 */
#include "mount/gui/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include "mount/builder_launch.h"
#include "mount/command_state.h"
#include "mount/commands.h"
#include "mount/container_order.h"
#include "mount/frame_layout.h"
#include "mount/gui/image_view.h"
#include "mount/gui/mount_view.h"
#include "mount/gui/pictures.h"
#include "mount/gui/qt_adapters.h"
#include "mount/menus.h"
#include "mount/strings.h"

namespace mount::gui {
namespace {

// The default size is also the floor for the two panes together: the container pane gets at least
// this width minus the drive pane's.
constexpr int kDefaultWidth = 760;
constexpr int kDefaultHeight = 480;
// Edge of each toolbar picture, in pixels.
constexpr int kToolbarImage = 26;
// The tray mode item where the desktop has no notification area.
constexpr const char* kNoTrayText = "Minimize to Tool T&ray (this desktop has no tray)";

}  // namespace

// The order of steps matters: createActions must come before createMenus and createToolbar, which
// fetch actions by id and get null for any not yet made. UpdateCommands runs last because it reads
// m_tray, both panes and every action.
CMainFrame::CMainFrame(CMountDoc& doc, const Ports& ports, QWidget* parent)
    : QMainWindow(parent), m_doc(doc), m_ports(ports), m_dispatcher(std::make_unique<QtDispatcher>()) {
    const host::DWORD mountViewSize = ReadMountViewSize();
    // Only the tray bit of the stored word is read here; createPanes reads the pane width and view
    // bits from the same word.
    m_tray = std::make_unique<FrameTray>(*m_ports.tray, (mountViewSize & kViewTrayMode) ? ID_TRAY_MODE : ID_TASKBAR_MODE);
    m_tray->SetTrayAvailable(m_ports.trayAvailable);
    m_preserved = (mountViewSize & kViewPreserved) != 0;
    setWindowTitle(kAppName);
    setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    // Splits the location at its first '#': "help.html#drives" opens the local file help.html with
    // the fragment "drives". With no '#', substr(0, npos) keeps the whole string and no fragment
    // is set.
    openHelp = [](const std::string& location) {
        const auto hash = location.find('#');
        QUrl url = QUrl::fromLocalFile(QString::fromStdString(location.substr(0, hash)));
        if (hash != std::string::npos) url.setFragment(QString::fromStdString(location.substr(hash + 1)));
        QDesktopServices::openUrl(url);
    };
    // The tray menu is built from TrayMenu's ids and shown 5 px right of and below the point. It
    // returns the chosen action's command id from its data, or 0 when the menu was dismissed.
    trackTrayMenu = [this](const QPoint& at) -> host::UINT {
        QMenu menu(this);
        for (host::UINT id : TrayMenu()) menu.addAction(Action(id));
        QAction* chosen = menu.exec(at + QPoint(5, 5));
        return chosen ? chosen->data().toUInt() : 0;
    };
    // Delete puts a container's files into the desktop's trash, where the
    // user can restore them; the catalogue deletes outright what no trash takes.
    // Qt 6.4 moves a file into "files" under the current folder when the
    // home trash cannot be made, so the trash is checked first.
    m_doc.SetFileDisposal([](const std::filesystem::path& file) {
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
        // If either subfolder of the trash cannot be made, false is returned and the file is not
        // moved.
        if (!QDir().mkpath(trash + "/files") || !QDir().mkpath(trash + "/info")) return false;
        return QFile::moveToTrash(QString::fromStdString(file.string()));
    });
    createActions();
    createMenus();
    createToolbar();
    statusBar()->showMessage(QString::fromStdString(kStrings.text(IDS_READY)));
    // A menu item's help text is cleared when the pointer leaves it; the
    // line then says "Ready" again rather than nothing.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
        if (message.isEmpty()) statusBar()->showMessage(QString::fromStdString(kStrings.text(IDS_READY)));
    });
    // The panes are made after the status bar and before placement, so the layout word's pane
    // widths apply to the final window.
    createPanes(mountViewSize);
    placeWindow();
    FrameCore::Callbacks callbacks;
    callbacks.restore = [this] { Restore(); };
    callbacks.close = [this] { CloseForGood(); };
    // The core is created after the panes; the destructor resets it before anything else so it
    // stops first.
    m_core = std::make_unique<FrameCore>(m_doc, *m_dispatcher, callbacks);
    // Sets the initial enabled and checked states before the window is shown.
    UpdateCommands();
}

CMainFrame::~CMainFrame() {
    // The window's messages and the watcher end before the panes go.
    m_core.reset();
    // Leaves the document with no disposal function once the window is gone.
    m_doc.SetFileDisposal({});
}

void CMainFrame::createPanes(host::DWORD mountViewSize) {
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_driveView = new CMountView(m_doc, m_splitter);
    m_imageView = new CImageView(m_doc, mountViewSize, m_splitter);
    m_splitter->addWidget(m_driveView);
    m_splitter->addWidget(m_imageView);
    // The drive pane keeps its width, and the container pane takes all the width gained or lost
    // when the window is resized.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setChildrenCollapsible(false);
    const PaneWidths widths = PaneWidthsFromBits(mountViewSize);
    // For example, a stored drive width of 200 gives the container pane max(stored, 560): a stored
    // 300 becomes 560, and a stored 600 stays 600.
    m_splitter->setSizes({widths.drives, std::max(widths.containers, kDefaultWidth - widths.drives)});
    setCentralWidget(m_splitter);

    // Tab moves between the panes instead of along the focus chain. FocusItem(-1) is used when
    // entering the container list.
    m_driveView->onTab = [this] { m_imageView->FocusItem(-1); };
    // With no current drive, CurrentRow gives -1 and std::max turns it into row 0.
    m_imageView->onTab = [this] { m_driveView->FocusRow(std::max(0, m_driveView->CurrentRow())); };
    m_driveView->onContextMenu = [this](const QPoint& at) { showContextMenu(DriveContextMenu(), at); };
    m_imageView->onContextMenu = [this](const QPoint& at) { showContextMenu(ContainerContextMenu(), at); };
    // Either pane's current item feeds the enabling table, so a change in either one re-runs it.
    m_driveView->onCurrentChanged = [this] { UpdateCommands(); };
    m_driveView->onProperties = [this] { RunCommand(ID_DRIVE_PROPERTIES); };
    m_imageView->onCurrentChanged = [this] { UpdateCommands(); };
}

void CMainFrame::placeWindow() {
    // The window is sized first so that it keeps the default size when there is no primary screen.
    resize(kDefaultWidth, kDefaultHeight);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // The available area leaves out the desktop's panels, so the status bar
    // stays on screen also at 200 %.
    const QRect available = screen->availableGeometry();
    // PlaceWindow combines the stored size word, the defaults, the available area and the current
    // position into the final rectangle.
    const WindowRect rect = PlaceWindow(ReadWindowSize(), kDefaultWidth, kDefaultHeight,
                                        {available.x(), available.y(), available.width(), available.height()}, x(), y());
    setGeometry(rect.x, rect.y, rect.width, rect.height);
}

void CMainFrame::createActions() {
    const std::vector<host::UINT> ids = {
        ID_INSERT, ID_EJECT, ID_FIND, ID_ADD, ID_DELETE, ID_BUILD_IMAGE, ID_NUMBER_OF_DRIVES, ID_LARGE_ICONS,
        ID_SMALL_ICONS, ID_DETAILS, ID_TRAY_MODE, ID_TASKBAR_MODE, ID_AUTO_ARRANGE, ID_VIEW_TOOLBAR,
        ID_VIEW_STATUS_BAR, ID_APP_EXIT, ID_HELP_FINDER, ID_APP_ABOUT, ID_TRAY_RESTORE, ID_TRAY_CLOSE,
        ID_PROPERTIES, ID_CHANGE_ICON, ID_EXPORT_CUE, ID_DRIVE_PROPERTIES, ID_REFRESH};
    for (host::UINT id : ids) {
        const CommandText& text = TextOf(id);
        // Each action carries its command id in data(), which trackTrayMenu reads back, and any
        // trigger goes through RunCommand.
        auto* action = new QAction(CommandPicture(id), QString::fromUtf8(text.menuText), this);
        action->setData(id);
        action->setToolTip(QString::fromUtf8(text.tip));
        action->setStatusTip(QString::fromUtf8(text.prompt));
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        m_actions[id] = action;
    }
    for (host::UINT id : {ID_LARGE_ICONS, ID_SMALL_ICONS, ID_DETAILS, ID_TRAY_MODE, ID_TASKBAR_MODE,
                          ID_AUTO_ARRANGE, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR})
        m_actions[id]->setCheckable(true);
    // The view modes and the two minimise modes are radio items.
    for (const auto& group : {std::vector<host::UINT>{ID_LARGE_ICONS, ID_SMALL_ICONS, ID_DETAILS},
                              std::vector<host::UINT>{ID_TRAY_MODE, ID_TASKBAR_MODE}}) {
        // In an exclusive group, checking one item unchecks the others, so exactly one view mode
        // and one minimise mode show as marked.
        auto* radio = new QActionGroup(this);
        radio->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        for (host::UINT id : group) radio->addAction(m_actions[id]);
    }
    m_actions[ID_REFRESH]->setShortcut(QKeySequence(Qt::Key_F5));
    m_actions[ID_HELP_FINDER]->setShortcut(QKeySequence(Qt::Key_F1));
    m_actions[ID_DELETE]->setShortcutContext(Qt::WidgetShortcut);  // the Delete key is the list's own
    // The action is added to the window itself so its F5 shortcut fires wherever focus is inside
    // the window.
    addAction(m_actions[ID_REFRESH]);
    // With two panes the next and the previous pane are the same one.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_F6), QKeySequence(Qt::SHIFT | Qt::Key_F6)}) {
        // These are hidden actions with no text, holding only the F6 and Shift+F6 shortcuts.
        auto* next = new QAction(this);
        next->setShortcut(key);
        connect(next, &QAction::triggered, this, [this] { switchPane(); });
        addAction(next);
    }
}

void CMainFrame::createMenus() {
    // The menu layout depends on the major version given in Ports. Items equal to kSeparator
    // become separators.
    for (const Menu& menu : MainMenus(m_ports.majorVersion)) {
        QMenu* widget = menuBar()->addMenu(QString::fromStdString(menu.title));
        for (host::UINT id : menu.items) {
            if (id == kSeparator) widget->addSeparator();
            else widget->addAction(Action(id));
        }
        // Enabling is refreshed just before each menu opens, so its items match the current
        // selection.
        connect(widget, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });
    }
}

void CMainFrame::createToolbar() {
    QToolBar* toolbar = addToolBar(QString::fromUtf8("Standard"));
    toolbar->setObjectName("toolbar");
    toolbar->setIconSize(QSize(kToolbarImage, kToolbarImage));
    toolbar->setAllowedAreas(Qt::AllToolBarAreas);
    toolbar->setMovable(true);
    for (host::UINT id : ToolbarButtons()) {
        if (id == kSeparator) toolbar->addSeparator();
        else toolbar->addAction(Action(id));
    }
    // The toolbar and status bar start visible, so their View items start checked.
    m_actions[ID_VIEW_TOOLBAR]->setChecked(true);
    m_actions[ID_VIEW_STATUS_BAR]->setChecked(true);
}

QAction* CMainFrame::Action(host::UINT id) const {
    auto it = m_actions.find(id);
    // Returns null for any id that is not in createActions' list.
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::UpdateCommands() {
    Selection selection;
    // -1 means no current drive or container. The null checks allow this to run before the panes
    // exist.
    selection.driveRow = m_driveView ? m_driveView->CurrentRow() : -1;
    selection.entryIndex = m_imageView ? m_imageView->CurrentItem() : -1;
    selection.viewMode = m_imageView ? m_imageView->ViewMode() : ID_LARGE_ICONS;
    selection.builderPresent = BuilderPresent(m_ports.programFolder);
    // CommandEnabled decides for every action, including the tray mode item that the block below
    // may turn off again.
    for (auto& [id, action] : m_actions) action->setEnabled(CommandEnabled(m_doc, id, selection));
    for (host::UINT mode : {ID_LARGE_ICONS, ID_SMALL_ICONS, ID_DETAILS})
        m_actions[mode]->setChecked(selection.viewMode == mode);
    m_actions[ID_TRAY_MODE]->setChecked(m_tray->EffectiveMode() == ID_TRAY_MODE);
    m_actions[ID_TASKBAR_MODE]->setChecked(m_tray->EffectiveMode() == ID_TASKBAR_MODE);
    // This check must follow the table, which would otherwise enable the tray item again on every
    // update. Without a tray the item stays disabled and carries the explanatory text.
    if (!m_tray->TrayAvailable()) {
        m_actions[ID_TRAY_MODE]->setEnabled(false);
        m_actions[ID_TRAY_MODE]->setText(QString::fromUtf8(kNoTrayText));
        m_actions[ID_TRAY_MODE]->setStatusTip(QString::fromUtf8(kNoTrayText));
    }
    m_actions[ID_AUTO_ARRANGE]->setChecked(m_imageView && m_imageView->AutoArrange());
}

void CMainFrame::showContextMenu(const std::vector<host::UINT>& items, const QPoint& at) {
    // Enabling is refreshed first so the menu reflects the item the pointer just chose.
    UpdateCommands();
    QMenu menu(this);
    for (host::UINT id : items) {
        if (id == kSeparator) menu.addSeparator();
        else menu.addAction(Action(id));
    }
    // exec blocks until the menu closes. The actions belong to the window, not to this local menu.
    menu.exec(at);
}

void CMainFrame::switchPane() {
    // With focus anywhere other than the drive list, F6 goes to the drive list's current row, or
    // to row 0 if there is none.
    if (m_driveView->hasFocus()) m_imageView->FocusItem(-1);
    else m_driveView->FocusRow(std::max(0, m_driveView->CurrentRow()));
}

void CMainFrame::OnTrayIconMessage(host::LPARAM mouseMessage) {
    // FrameTray turns the mouse message into one of three outcomes. The window only carries out
    // the outcome.
    switch (m_tray->OnIconCallback(mouseMessage)) {
    case FrameTray::IconAction::Restore: Restore(); break;
    case FrameTray::IconAction::ShowMenu:
        raise();
        // 0 from trackTrayMenu, or no trackTrayMenu at all, means nothing was chosen and no
        // command runs.
        if (host::UINT chosen = trackTrayMenu ? trackTrayMenu(QCursor::pos()) : 0) RunCommand(chosen);
        break;
    case FrameTray::IconAction::None: break;
    }
}

void CMainFrame::Restore() {
    // The flag is cleared first so that a hide still queued by changeEvent finds it false and does
    // nothing.
    m_hiddenInTray = false;
    // Only the minimised bit is removed, so a maximised window comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CMainFrame::CloseForGood() {
    // The flag makes closeEvent accept even in tray mode.
    m_closingForGood = true;
    close();
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Only a state change that leaves the window minimised matters here.
    if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
    // OnMinimised is true when the current mode hides the window in the tray.
    if (m_tray->OnMinimised()) {
        m_hiddenInTray = true;
        // Queued: showMinimized() makes the window visible after this event.
        QMetaObject::invokeMethod(this, [this] { if (m_hiddenInTray) hide(); }, Qt::QueuedConnection);
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A close that is not forced, in a mode where closing minimises, on a window that is still
    // visible, is turned into a minimise. A window already hidden in the tray closes for real.
    if (!m_closingForGood && m_tray->CloseMinimises() && !m_hiddenInTray) {
        // The close box in tray mode minimises, and so hides in the tray.
        event->ignore();
        showMinimized();
        return;
    }
    SaveLayout();
    event->accept();
}

void CMainFrame::SaveLayout() {
    // The first call wins; later closes or direct calls store nothing.
    if (m_layoutSaved) return;
    m_layoutSaved = true;
    FrameState state;
    state.drivePaneWidth = m_splitter->sizes().value(0);
    // A window hidden in the tray counts as minimised even though Qt no longer reports it that
    // way.
    state.minimised = isMinimized() || m_hiddenInTray;
    state.trayMode = m_tray->InTrayMode();
    state.preserved = m_preserved;
    state.viewMode = m_imageView->ViewMode();
    std::optional<host::DWORD> windowSize;
    // The size is given only for a normal window; a minimised or maximised one passes no size.
    if (!state.minimised && !isMaximized()) windowSize = EncodeWindowSize(width(), height());
    // A store that refused the layout is named once, not again for each column.
    if (StoreFrameLayout(m_doc.Messages(), EncodeMountViewSize(state), windowSize)) m_imageView->SaveColumnWidths();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Any list of URLs is accepted here; dropEvent filters it down to local files.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    AddDroppedFiles(m_doc, paths);
    event->acceptProposedAction();
}

}  // namespace mount::gui
