#pragma once
// CFindFiles as a dialog, "Search For Container Files": pick a drive or "My
// Computer", Find Now searches it and lists the container files found, Add
// and Add All hand the chosen ones to the caller. The walk is the core's
// (mount::CFindFiles), taken one folder per turn of the event loop, so the
// window, Stop and Cancel answer at once however large the tree.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "mount/find_files.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

namespace mount::gui {

class SearchAnimation;

class CFindFiles : public QDialog, private FindFilesObserver {
public:
    explicit CFindFiles(QWidget* parent = nullptr);
    ~CFindFiles() override;

    // The chosen paths, each followed by ';' (after Add or Add All).
    const std::string& Result() const { return m_result; }
    const std::vector<std::string>& ChosenPaths() const { return m_chosen; }
    int FoundCount() const { return m_found; }
    bool Searching() const { return m_timerRunning; }
    const mount::CFindFiles& Search() const { return m_search; }

    QComboBox* LookIn() const { return m_lookIn; }
    QListWidget* Results() const { return m_results; }
    QPushButton* FindNow() const { return m_findNow; }
    QPushButton* Stop() const { return m_stop; }
    QPushButton* Add() const { return m_add; }
    QPushButton* AddAll() const { return m_addAll; }
    QLabel* Status() const { return m_status; }
    QWidget* Animation() const;

    // The Help button and F1 (help context 509).
    std::function<void()> onHelp;

    void reject() override;

private:
    void OnFolderListed(const std::string& folder) override;
    void OnMatch(const std::string& path) override;
    void findNow();
    void step();
    void endSearch();
    void add();

    mount::CFindFiles m_search{this};
    QComboBox* m_lookIn;
    QListWidget* m_results;
    QPushButton* m_findNow;
    QPushButton* m_stop;
    QPushButton* m_add;
    QPushButton* m_addAll;
    QLabel* m_status;
    SearchAnimation* m_animation;
    QTimer* m_timer;
    bool m_timerRunning = false;
    int m_found = 0;
    std::string m_result;
    std::vector<std::string> m_chosen;
};

}  // namespace mount::gui
