#pragma once
// The two property sheets, each a dialog with one "General" page: the
// container sheet (CImagePropertySheet / CImagePropertyPage1) over an
// ImagePage, and the drive letter sheet (CMountPropertySheet /
// CMountPropertyPage1) over a list of offered letters. The rules live in
// mount/property_pages.h; these classes only show them.

#include <QDialog>
#include <functional>
#include <string>

#include "mount/property_pages.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace mount::gui {

class CImagePropertyPage1 : public QWidget {
public:
    CImagePropertyPage1(ImagePage& page, QWidget* parent);

    QLabel* File() const { return m_file; }
    QLineEdit* Description() const { return m_description; }
    QComboBox* DefaultDrive() const { return m_drive; }
    QCheckBox* Compressed() const { return m_compressed; }
    QCheckBox* InUse() const { return m_inUse; }
    QLabel* Size() const { return m_size; }
    QLabel* Date() const { return m_date; }

private:
    QLabel* m_file;
    QLineEdit* m_description;
    QComboBox* m_drive;
    QCheckBox* m_compressed;
    QCheckBox* m_inUse;
    QLabel* m_size;
    QLabel* m_date;
};

// "Solvane File Properties" for catalogue entry `index`. After OK the
// caller applies the page (ImagePage::Apply).
class CImagePropertySheet : public QDialog {
public:
    CImagePropertySheet(const CMountDoc& doc, int index, QWidget* parent);
    ImagePage& Page() { return m_page; }
    // The Help button and F1 (help context 508).
    std::function<void()> onHelp;
    CImagePropertyPage1* PageWindow() const { return m_pageWindow; }

private:
    ImagePage m_page;
    CImagePropertyPage1* m_pageWindow;
};

class CMountPropertyPage1 : public QWidget {
public:
    CMountPropertyPage1(const std::string& letters, char selected, QWidget* parent);
    QComboBox* Letters() const { return m_letters; }
    // The letter chosen (0 with none).
    char Letter() const;

private:
    QComboBox* m_letters;
};

// "Device Properties": the letters offered, `selected` chosen at the start.
class CMountPropertySheet : public QDialog {
public:
    CMountPropertySheet(const std::string& letters, char selected, QWidget* parent);
    CMountPropertyPage1* PageWindow() const { return m_pageWindow; }
    // The Help button and F1 (help context 507).
    std::function<void()> onHelp;

private:
    CMountPropertyPage1* m_pageWindow;
};

}  // namespace mount::gui
