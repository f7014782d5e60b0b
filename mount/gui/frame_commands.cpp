// The main window's commands: each translates into a catalogue operation or
// opens the dialog that does.

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QStatusBar>
#include <QToolBar>

#include "host/dos_path.h"
#include "mount/builder_launch.h"
#include "mount/commands.h"
#include "mount/container_order.h"
#include "mount/find_files.h"
#include "mount/gui/image_view.h"
#include "mount/gui/main_frame.h"
#include "mount/gui/mount_view.h"
#include "mount/gui/pictures.h"
#include "mount/messages.h"
#include "mount/strings.h"

namespace mount::gui {
namespace {

// Keeps the window alive during a folder search: one pass of the event
// loop before each folder, the folder shown, Cancel stopping the walk.
class SearchProgress : public FindFilesObserver {
public:
    SearchProgress(QProgressDialog& dialog, CFindFiles*& search) : m_dialog(dialog), m_search(search) {}
    void OnFolderStart(const std::string&) override {
        QApplication::processEvents();
        if (m_dialog.wasCanceled() && m_search) m_search->SetSearching(false);
    }
    void OnFolderListed(const std::string& folder) override {
        m_dialog.setLabelText(QString::fromStdString(kStrings.text(IDS_SEARCHING) + " " + folder));
    }
    void OnMatch(const std::string& path) override { m_found.push_back(path); }
    const std::vector<std::string>& Found() const { return m_found; }

private:
    QProgressDialog& m_dialog;
    CFindFiles*& m_search;
    std::vector<std::string> m_found;
};

}  // namespace

void CMainFrame::RunCommand(host::UINT id) {
    UpdateCommands();
    if (QAction* action = Action(id); action && !action->isEnabled()) return;
    switch (id) {
    case ID_INSERT: insertCommand(); break;
    case ID_EJECT: m_doc.OnEjectCommand(m_driveView->CurrentRow()); break;
    case ID_DELETE: m_imageView->DeleteSelected(); break;
    case ID_FIND: findCommand(); break;
    case ID_ADD: addCommand(); break;
    case ID_BUILD_IMAGE: StartBuilder(m_ports.programFolder, *m_ports.messages); break;
    case ID_LARGE_ICONS:
    case ID_SMALL_ICONS:
    case ID_DETAILS: m_imageView->SetViewMode(id); break;
    case ID_AUTO_ARRANGE: m_imageView->ToggleAutoArrange(); break;
    case ID_TRAY_MODE:
    case ID_TASKBAR_MODE: m_tray->SetMode(id); break;
    case ID_TRAY_RESTORE: Restore(); break;
    case ID_TRAY_CLOSE:
        m_tray->OnTrayClose();
        CloseForGood();
        break;
    case ID_APP_EXIT: CloseForGood(); break;
    case ID_REFRESH: m_doc.OnRefreshCommand(); break;
    case ID_VIEW_TOOLBAR:
        for (QToolBar* bar : findChildren<QToolBar*>()) bar->setVisible(!bar->isVisible());
        break;
    case ID_VIEW_STATUS_BAR: statusBar()->setVisible(!statusBar()->isVisible()); break;
    case ID_HELP_FINDER: showHelp(HELP_FINDER, 0); break;
    case ID_APP_ABOUT: showAbout(); break;
    case ID_PROPERTIES: propertiesCommand(); break;
    default: break;
    }
    UpdateCommands();
    if (QAction* bar = Action(ID_VIEW_TOOLBAR)) {
        const auto bars = findChildren<QToolBar*>();
        bar->setChecked(!bars.isEmpty() && bars.first()->isVisibleTo(this));
    }
    Action(ID_VIEW_STATUS_BAR)->setChecked(statusBar()->isVisibleTo(this));
}

void CMainFrame::insertCommand() {
    m_doc.OnInsertCommand(m_imageView->CurrentItem(), m_driveView->CurrentRow());
}

void CMainFrame::addCommand() {
    const auto start = host::DosPath::toHost("C:\\");
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QString::fromUtf8("Add"), start ? QString::fromStdString(start->string()) : QString(),
        QString::fromUtf8("Solvane Files (*.TWK *.twk);;All Files (*)"));
    std::vector<std::string> paths;
    for (const QString& file : files) paths.push_back(file.toStdString());
    AddDroppedFiles(m_doc, paths);
}

void CMainFrame::findCommand() {
    const auto start = host::DosPath::toHost("C:\\");
    const QString folder = QFileDialog::getExistingDirectory(
        this, QString::fromUtf8("Find"), start ? QString::fromStdString(start->string()) : QString());
    if (folder.isEmpty()) return;
    auto dosFolder = host::DosPath::fromHost(folder.toStdString());
    if (!dosFolder) {
        ShowMessage(*m_ports.messages, IDS_NO_DOS_PATH, {folder.toStdString()});
        return;
    }
    if (dosFolder->back() != '\\') *dosFolder += '\\';
    QProgressDialog dialog(QString::fromStdString(kStrings.text(IDS_SEARCHING)), QString::fromUtf8("Stop"), 0, 0, this);
    dialog.setWindowTitle(QString::fromUtf8("Find"));
    dialog.setMinimumDuration(0);
    dialog.setWindowModality(Qt::WindowModal);
    CFindFiles* current = nullptr;
    SearchProgress progress(dialog, current);
    CFindFiles search(&progress);
    current = &search;
    search.SearchFolder(*dosFolder);
    m_doc.AddFiles(progress.Found());
    m_doc.Refresh();
    statusBar()->showMessage(QString::fromStdString(
        kStrings.format(IDS_FILES_FOUND, {static_cast<int>(progress.Found().size())})));
}

void CMainFrame::propertiesCommand() {
    if (m_imageView->CurrentItem() < 0) {
        ShowMessage(*m_ports.messages, IDS_NO_PROPERTIES_SELECTION);
        return;
    }
}

void CMainFrame::showAbout() {
    QDialog about(this);
    about.setWindowTitle(QString::fromUtf8("About..."));
    auto* layout = new QGridLayout(&about);
    auto* picture = new QLabel(&about);
    picture->setPixmap(ProgramIcon().pixmap(48, 48));
    layout->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
    auto* name = new QLabel(QString::fromUtf8(kAppName), &about);
    name->setObjectName("name");  // control 1027
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* version = new QLabel(QString::fromUtf8(kVersionText), &about);
    version->setObjectName("version");  // control 1023
    layout->addWidget(name, 0, 1);
    layout->addWidget(version, 1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(buttons, 2, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    about.exec();
}

void CMainFrame::showHelp(host::UINT command, host::DWORD context) {
    if (openHelp) openHelp(HelpLocation(m_ports.programFolder, RouteHelp(command, context)));
}

}  // namespace mount::gui
