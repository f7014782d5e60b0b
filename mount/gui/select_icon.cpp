#include "mount/gui/select_icon.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "host/drives/dos_path.h"
#include "mount/strings.h"

namespace mount::gui {

QPixmap IconPixmap(const host::icon::Icon& icon) {
    QImage image(icon.width, icon.height, QImage::Format_ARGB32);
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x) image.setPixel(x, y, icon.at(x, y));
    return QPixmap::fromImage(image);
}

CSelectIcon::CSelectIcon(std::string_view iconPath, QWidget* parent) : QFileDialog(parent) {
    setWindowTitle(QString::fromUtf8("Select Icon"));
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ReadOnly);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    QString patterns = QString::fromStdString(kStrings.text(IDS_ICON_PATTERNS));
    patterns.replace(';', ' ');
    setNameFilter(QString::fromStdString(kStrings.text(IDS_ICON_FILES)) + " (" + patterns + ")");
    if (auto host = host::DosPath::toHost(iconPath)) {
        setDirectory(QString::fromStdString(host->parent_path().string()));
        selectFile(QString::fromStdString(host->filename().string()));
    }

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
    resize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 26);
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { OnSelectionChanged(path); });
}

void CSelectIcon::OnSelectionChanged(const QString& hostPath) {
    if (!m_choice.Select(hostPath.toStdString())) return;
    m_preview->setPixmap(IconPixmap(*m_choice.Chosen()));
}

void CSelectIcon::accept() {
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) OnSelectionChanged(files.first());
    QFileDialog::accept();
}

}  // namespace mount::gui
