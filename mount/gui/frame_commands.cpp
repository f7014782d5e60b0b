// The main window's commands: each translates into a catalogue operation or
// opens the dialog that does.

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>

#include "host/drives/dos_path.h"
#include "mount/builder_launch.h"
#include "mount/commands.h"
#include "mount/container_order.h"
#include "host/win/process.h"
#include "mount/gui/find_dialog.h"
#include "mount/gui/num_drives_dialog.h"
#include "mount/gui/property_sheets.h"
#include "mount/gui/select_icon.h"
#include "mount/startup.h"
#include "mount/gui/image_view.h"
#include "mount/gui/main_frame.h"
#include "mount/gui/mount_view.h"
#include "mount/gui/pictures.h"
#include "mount/messages.h"
#include "mount/strings.h"

namespace mount::gui {
void CMainFrame::RunCommand(host::UINT id) {
    // Refreshing first makes the enabled check below use the current state. An id whose action is
    // disabled does nothing, while an id with no action at all still runs.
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
    // All three ids go to one call, and the id itself picks the view mode.
    case ID_DETAILS: m_imageView->SetViewMode(id); break;
    case ID_AUTO_ARRANGE: m_imageView->ToggleAutoArrange(); break;
    case ID_TRAY_MODE:
    case ID_TASKBAR_MODE: m_tray->SetMode(id); break;
    case ID_TRAY_RESTORE: Restore(); break;
    case ID_TRAY_CLOSE:
        // The tray is told first, then the window closes for good.
        m_tray->OnTrayClose();
        CloseForGood();
        break;
    case ID_APP_EXIT: CloseForGood(); break;
    case ID_REFRESH: m_doc.OnRefreshCommand(); break;
    case ID_VIEW_TOOLBAR:
        // Each toolbar flips on its own. The checkmark below follows only the first toolbar.
        for (QToolBar* bar : findChildren<QToolBar*>()) bar->setVisible(!bar->isVisible());
        break;
    case ID_VIEW_STATUS_BAR: statusBar()->setVisible(!statusBar()->isVisible()); break;
    case ID_HELP_FINDER: showHelp(HELP_FINDER, 0); break;
    case ID_APP_ABOUT: showAbout(); break;
    case ID_PROPERTIES: propertiesCommand(); break;
    case ID_DRIVE_PROPERTIES: drivePropertiesCommand(); break;
    case ID_CHANGE_ICON: changeIconCommand(); break;
    case ID_EXPORT_CUE: exportCommand(); break;
    case ID_NUMBER_OF_DRIVES: numberOfDrivesCommand(); break;
    default: break;
    }
    UpdateCommands();
    // Both checkmarks are re-read from actual visibility. isVisibleTo(this) gives the right answer
    // even while the main window itself is hidden.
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
    // The dialog opens in the host folder mapped to DOS C:\, or in a folder Qt picks when there is
    // no mapping. Cancelling passes an empty list on.
    const auto start = host::DosPath::toHost("C:\\");
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QString::fromUtf8("Add"), start ? QString::fromStdString(start->string()) : QString(),
        QString::fromUtf8("Solvane Files (*.TWK *.twk);;All Files (*)"));
    std::vector<std::string> paths;
    for (const QString& file : files) paths.push_back(file.toStdString());
    AddDroppedFiles(m_doc, paths);
}

// Every command dialog here except About goes through this. When runDialog is set, it replaces
// exec and its return value is taken as the dialog's result.
int CMainFrame::showDialog(QDialog& dialog) { return runDialog ? runDialog(dialog) : dialog.exec(); }

void CMainFrame::findCommand() {
    CFindFiles dialog(this);
    dialog.onHelp = [this] { showHelp(HELP_CONTEXT, 509); };
    if (showDialog(dialog) != QDialog::Accepted) return;
    // Only an accepted dialog adds anything. The list of chosen paths may still be empty.
    m_doc.AddFiles(dialog.ChosenPaths());
    m_doc.Refresh();
}

void CMainFrame::propertiesCommand() {
    const int index = m_imageView->CurrentItem();
    // A negative index means no item is current.
    if (index < 0) {
        ShowMessage(*m_ports.messages, IDS_NO_PROPERTIES_SELECTION);
        return;
    }
    CImagePropertySheet sheet(m_doc, index, this);
    sheet.onHelp = [this] { showHelp(HELP_CONTEXT, 508); };
    if (showDialog(sheet) == QDialog::Accepted) sheet.Page().Apply(m_doc);
}

void CMainFrame::drivePropertiesCommand() {
    const int unit = m_driveView->CurrentRow();
    const char letter = m_doc.Drives().letterOf(unit);
    // A zero letter means the row has no drive, so no sheet opens.
    if (!letter) return;
    CMountPropertySheet sheet(DrivePageLetters(m_doc.Drives(), unit), letter, this);
    sheet.onHelp = [this] { showHelp(HELP_CONTEXT, 507); };
    // The page reports zero when no letter was chosen, and the drive keeps its letter.
    if (showDialog(sheet) == QDialog::Accepted && sheet.PageWindow()->Letter())
        ApplyDriveLetter(m_doc, unit, sheet.PageWindow()->Letter());
}

void CMainFrame::changeIconCommand() {
    CContainerEntry* entry = m_doc.Entry(m_imageView->CurrentItem());
    if (!entry) return;
    CSelectIcon dialog(entry->m_iconPath, this);
    if (showDialog(dialog) != QDialog::Accepted) return;
    if (!dialog.WriteIcon(entry->m_path)) {
        ShowMessage(*m_ports.messages, IDS_NO_ICON);
        return;
    }
    entry->m_imageIndex = 0;
    m_doc.Refresh();
}

void CMainFrame::numberOfDrivesCommand() {
    CNumDrives dialog(m_doc, this);
    // The number-of-drives dialog is given the same hook, so it runs its dialogs the way this
    // frame does.
    dialog.runDialog = runDialog;
    dialog.restartService = [this](std::string* error) {
        // Runs solhost from the program folder with "reboot". If it cannot be started, the error
        // is filled in and false is returned.
        auto process = host::Process::start({(m_ports.programFolder / "solhost").string(), "reboot"});
        if (!process) {
            *error = "the program cannot be started";
            return false;
        }
        // A second or two: the window keeps painting under a busy cursor.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::optional<int> status;
        // Polls every 20 ms. Between polls, events other than user input are processed for up to
        // 20 ms, so painting continues while clicks and keys wait.
        while (!(status = process->wait(std::chrono::milliseconds(20))))
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QApplication::restoreOverrideCursor();
        // A nonzero exit, for example 3, reports "it ended with status 3".
        if (*status != 0) {
            *error = "it ended with status " + std::to_string(*status);
            return false;
        }
        // The restarted service brought up the drives the new count names.
        m_doc.ReloadDrives();
        return true;
    };
    showDialog(dialog);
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
    // The dialog is fixed at the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    about.exec();
}

void CMainFrame::showHelp(host::UINT command, host::DWORD context) {
    // Nothing happens when openHelp is unset. Otherwise the command and context, such as
    // HELP_CONTEXT with 509 from the find dialog, are routed to a help location under the program
    // folder.
    if (openHelp) openHelp(HelpLocation(m_ports.programFolder, RouteHelp(command, context)));
}

}  // namespace mount::gui
