/*
 * Builds the widgets of the two property sheets and connects them to the page objects that hold
 * their rules. buildSheet gives both dialogs the same frame: one General tab plus OK, Cancel and
 * Help. Each page constructor fills its controls first and connects change signals afterwards. The
 * container page passes edits to its ImagePage as they happen, while the drive letter page is read
 * through Letter() once the sheet closes.
 */
#include "mount/gui/property_sheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "mount/strings.h"

namespace mount::gui {
namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// A property sheet's frame: the tab "General" holding `page`, OK, Cancel
// and Help (also F1), which calls `help`.
void buildSheet(QDialog& sheet, unsigned caption, QWidget* page, const std::function<void()>& help) {
    sheet.setWindowTitle(text(kStrings.text(caption)));
    auto* layout = new QVBoxLayout(&sheet);
    auto* tabs = new QTabWidget(&sheet);
    tabs->addTab(page, QString::fromUtf8("General"));
    layout->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, &sheet);
    buttons->setObjectName("buttons");
    // Both the Help button and F1 check `help` at the moment they fire, so they do nothing when no
    // handler is set.
    QObject::connect(buttons, &QDialogButtonBox::helpRequested, &sheet, [&help] {
        if (help) help();
    });
    new QShortcut(QKeySequence::HelpContents, &sheet, [&help] {
        if (help) help();
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    layout->addWidget(buttons);
}

// A check box that shows a fact and does not react to clicks.
class DisplayBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // Refusing every hit point means a click never toggles the box. Because displayBox also sets
    // NoFocus, the keyboard cannot toggle it either.
    bool hitButton(const QPoint&) const override { return false; }
};

QCheckBox* displayBox(const char* label, bool checked, QWidget* parent) {
    auto* box = new DisplayBox(QString::fromUtf8(label), parent);
    box->setChecked(checked);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

}  // namespace

CImagePropertyPage1::CImagePropertyPage1(ImagePage& page, QWidget* parent) : QWidget(parent) {
    auto* form = new QFormLayout(this);
    m_file = new QLabel(text(page.Path()), this);
    m_file->setObjectName("file");
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_description = new QLineEdit(text(page.Description()), this);
    m_description->setObjectName("description");
    // The edit refuses characters beyond kDescriptionLimit, and a longer stored description is cut
    // when the limit is set here.
    m_description->setMaxLength(kDescriptionLimit);
    m_description->setMinimumWidth(m_description->fontMetrics().averageCharWidth() * 48);
    m_drive = new QComboBox(this);
    m_drive->setObjectName("defaultDrive");
    for (const std::string& item : page.DriveItems()) m_drive->addItem(text(item));
    m_drive->setCurrentIndex(page.DriveChoice());
    m_compressed = displayBox("Compressed", page.Compressed(), this);
    m_compressed->setObjectName("compressed");
    m_inUse = displayBox("In Use", page.InUse(), this);
    m_inUse->setObjectName("inUse");
    m_size = new QLabel(text(page.SizeText()), this);
    m_size->setObjectName("size");
    m_date = new QLabel(text(page.DateText()), this);
    m_date->setObjectName("date");

    form->addRow(QString::fromUtf8("File:"), m_file);
    form->addRow(QString::fromUtf8("Description:"), m_description);
    auto* driveRow = new QHBoxLayout;
    driveRow->addWidget(m_drive);
    driveRow->addSpacing(24);
    driveRow->addWidget(m_compressed);
    driveRow->addWidget(m_inUse);
    driveRow->addStretch();
    form->addRow(QString::fromUtf8("Default Drive"), driveRow);
    form->addRow(QString::fromUtf8("Size (MB):"), m_size);
    form->addRow(QString::fromUtf8("Date:"), m_date);

    // Connected after filling, so only the user's changes set the flags.
    connect(m_drive, &QComboBox::currentIndexChanged, this, [&page](int index) { page.OnDriveSelected(index); });
    connect(m_description, &QLineEdit::textChanged, this,
            [&page](const QString& value) { page.OnDescriptionEdited(value.toStdString()); });
}

CImagePropertySheet::CImagePropertySheet(const CMountDoc& doc, int index, QWidget* parent) : QDialog(parent) {
    // The page is opened on the catalogue entry before the page widget is built, because the
    // widget reads every field from it in its constructor.
    m_page.Open(doc, index);
    m_pageWindow = new CImagePropertyPage1(m_page, this);
    // onHelp is still empty at this point; buildSheet's handlers read it only when Help is
    // pressed.
    buildSheet(*this, IDS_FILE_PROPERTIES, m_pageWindow, onHelp);
}

CMountPropertyPage1::CMountPropertyPage1(const std::string& letters, char selected, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromUtf8("Drive Letter Assignment"), this));
    m_letters = new QComboBox(this);
    m_letters->setObjectName("letters");
    // The items keep the order of letters, so an item's index matches its position in the string.
    for (char letter : letters) m_letters->addItem(QString(QChar(letter)));
    // If selected is not in letters, find returns npos, which becomes -1 here and leaves no
    // current item; Letter() then gives 0.
    m_letters->setCurrentIndex(static_cast<int>(letters.find(selected)));
    layout->addWidget(m_letters);
    layout->addStretch();
}

char CMountPropertyPage1::Letter() const {
    const QString current = m_letters->currentText();
    // Only the first character counts, since each item holds one letter. With no current item the
    // text is empty and the result is 0.
    return current.isEmpty() ? 0 : current.at(0).toLatin1();
}

CMountPropertySheet::CMountPropertySheet(const std::string& letters, char selected, QWidget* parent)
    : QDialog(parent) {
    m_pageWindow = new CMountPropertyPage1(letters, selected, this);
    buildSheet(*this, IDS_DEVICE_PROPERTIES, m_pageWindow, onHelp);
}

}  // namespace mount::gui
