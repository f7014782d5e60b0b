#include "mount/gui/select_icon.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>

#include "host/drives/dos_path.h"
#include "mount/strings.h"

namespace mount::gui {

QPixmap IconPixmap(const host::icon::Icon& icon) {
    QImage image(icon.width, icon.height, QImage::Format_ARGB32);
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x) image.setPixel(x, y, icon.at(x, y));
    return QPixmap::fromImage(image);
}

namespace {

// Size, Type and Date keep the width their longest text needs as the folder
// fills; the name takes the rest (the toolkit's fixed widths cut dates and
// long type names off).
void fitFileColumns(QFileDialog& dialog) {
    auto* files = dialog.findChild<QTreeView*>("treeView");
    if (!files) return;
    QHeaderView* header = files->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

}  // namespace

CSelectIcon::CSelectIcon(std::string_view iconPath, QWidget* parent) : QFileDialog(parent) {
    setWindowTitle(QString::fromUtf8("Select Icon"));
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ReadOnly);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    QString patterns = QString::fromStdString(kStrings.text(IDS_ICON_PATTERNS));
    patterns.replace(';', ' ');
    setNameFilter(QString::fromStdString(kStrings.text(IDS_ICON_FILES)) + " (" + patterns + ")");
    std::optional<std::filesystem::path> current = host::DosPath::toHost(iconPath);
    if (current) {
        setDirectory(QString::fromStdString(current->parent_path().string()));
        selectFile(QString::fromStdString(current->filename().string()));
    }
    fitFileColumns(*this);

    auto* group = new QGroupBox(QString::fromUtf8("Preview"), this);
    auto* groupLayout = new QVBoxLayout(group);
    m_preview = new QLabel(group);
    m_preview->setObjectName("preview");
    m_preview->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_preview->setFixedSize(48, 48);
    m_preview->setAlignment(Qt::AlignCenter);
    groupLayout->addWidget(m_preview, 0, Qt::AlignCenter);
    groupLayout->addStretch();
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(group, 0, grid->columnCount(), grid->rowCount(), 1);
    QSize size(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 26);
    if (const QScreen* shown = parent ? parent->screen() : screen())
        size = size.boundedTo(shown->availableGeometry().size());
    resize(size);
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { OnSelectionChanged(path); });
    // The file already chosen (the container's icon) is previewed at once;
    // the list only reports selections the user makes.
    if (current && QFileInfo(QString::fromStdString(current->string())).isFile())
        OnSelectionChanged(QString::fromStdString(current->string()));
}

void CSelectIcon::OnSelectionChanged(const QString& hostPath) {
    if (!m_choice.Select(hostPath.toStdString())) return;
    m_preview->setPixmap(IconPixmap(*m_choice.Chosen()));
}

void CSelectIcon::accept() {
    // OK takes the file named now: one without an icon must fail the write,
    // not pass on the icon previewed before (the container's current one).
    const QStringList files = selectedFiles();
    if (!files.isEmpty() && !m_choice.Select(files.first().toStdString())) m_choice = IconChoice();
    QFileDialog::accept();
}

}  // namespace mount::gui
