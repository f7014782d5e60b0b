#pragma once
// CMainFrame: the mount manager's main window "Solvane". It wires the two
// panes, the menus, the toolbar and the status bar to the catalogue and the
// frame core (window messages 0x663/0x664, the registry watcher, the drive
// count check), keeps its layout in the registry and hides in the tray in
// tray mode. Every rule it follows lives in the core; this class only
// translates Qt events into those rules.

#include <QMainWindow>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "host/win/message_box.h"
#include "mount/frame_core.h"
#include "mount/frame_tray.h"
#include "mount/startup.h"

class QDialog;
class QSplitter;

namespace mount::gui {

class CImageView;
class CMountView;
class QtDispatcher;

class CMainFrame : public QMainWindow {
public:
    struct Ports {
        host::MessageBoxPort* messages = nullptr;
        TrayPort* tray = nullptr;
        std::filesystem::path programFolder;  // where solbuild and the help page are
        host::DWORD majorVersion = 4;
        bool trayAvailable = true;  // the desktop has a notification area
    };
    CMainFrame(CMountDoc& doc, const Ports& ports, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // False when another window already holds the title "Solvane".
    bool Valid() const { return m_core && m_core->Valid(); }

    QAction* Action(host::UINT id) const;
    // Runs a command as its menu item, button or key does.
    void RunCommand(host::UINT id);
    // The enabling table and the radio marks, applied to every action.
    void UpdateCommands();
    // The tray icon's callback (0x401) with the mouse message.
    void OnTrayIconMessage(host::LPARAM mouseMessage);
    // Brings the window back (SC_RESTORE), also out of the tray.
    void Restore();
    // Closes for good (tray menu Close, File Exit, WM_CLOSE from another program).
    void CloseForGood();
    // Stores MountViewSize, WindowSize and the column widths (once).
    void SaveLayout();

    CImageView* ImageView() const { return m_imageView; }
    CMountView* DriveView() const { return m_driveView; }
    QSplitter* Splitter() const { return m_splitter; }
    FrameTray& Tray() { return *m_tray; }

    // Opens a help location (default: the desktop's browser). Tests replace it.
    std::function<void(const std::string&)> openHelp;
    // Shows the tray menu at a global position and returns the command chosen.
    std::function<host::UINT(const QPoint&)> trackTrayMenu;
    // Shows a dialog modally and gives its result (default: exec). Tests
    // script the dialogs through it instead of blocking.
    std::function<int(QDialog&)> runDialog;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createToolbar();
    void createPanes(host::DWORD mountViewSize);
    void placeWindow();
    void showContextMenu(const std::vector<host::UINT>& items, const QPoint& at);
    void switchPane();
    void insertCommand();
    void addCommand();
    void findCommand();
    void propertiesCommand();
    void drivePropertiesCommand();
    void changeIconCommand();
    void numberOfDrivesCommand();
    void exportCommand();
    // Runs the export with its progress dialog; false when it failed or was cancelled.
    bool runExport(const std::filesystem::path& container, const std::string& dosPath, const std::filesystem::path& cue,
                   bool replace);
    int showDialog(QDialog& dialog);
    void showAbout();
    void showHelp(host::UINT command, host::DWORD context);

    CMountDoc& m_doc;
    Ports m_ports;
    std::unique_ptr<QtDispatcher> m_dispatcher;
    std::unique_ptr<FrameTray> m_tray;
    std::unique_ptr<FrameCore> m_core;
    std::map<host::UINT, QAction*> m_actions;
    QSplitter* m_splitter = nullptr;
    CMountView* m_driveView = nullptr;
    CImageView* m_imageView = nullptr;
    bool m_preserved = false;
    bool m_closingForGood = false;
    bool m_hiddenInTray = false;
    bool m_layoutSaved = false;
};

}  // namespace mount::gui
