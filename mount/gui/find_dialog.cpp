/*
 * Builds the container-file search dialog and runs the search in small pieces through
 * mount::CFindFiles. Find Now gathers the roots from the Look in box, starts the core search, and
 * starts a zero-interval timer that calls one Step per tick until Step returns false. The search
 * object is built with the dialog as its observer, so OnFolderListed and OnMatch update the status
 * line and append rows while the walk runs. Stop, Cancel and the end of the walk all turn
 * searching off, stop the timer and hide the animation. Add and Add All copy the selected rows
 * into m_chosen and m_result, then accept.
 */
#include "mount/gui/find_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "host/drives/drives.h"
#include "mount/strings.h"

namespace mount::gui {

// The clip played while a search runs: a magnifying glass circling over a
// folder, drawn so that it stays sharp at any scale.
class SearchAnimation : public QWidget {
public:
    // The timer is a child of the widget, so it is deleted with it. The frame counter wraps
    // through 0 to 15, so at 80 ms a tick one full circle of the glass takes 16 × 80 = 1280 ms.
    explicit SearchAnimation(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
        setObjectName("animation");
        setFixedSize(56, 40);
        m_timer->setInterval(80);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_frame = (m_frame + 1) % 16;
            update();
        });
    }
    // Starting again from frame 0 puts the glass at angle 0, to the right of the folder's middle,
    // at the start of every search.
    void play() {
        m_frame = 0;
        m_timer->start();
        show();
    }
    void close() {
        m_timer->stop();
        hide();
    }
    // Reports the timer's state, not whether the widget is visible.
    bool playing() const { return m_timer->isActive(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The folder.
        p.setPen(QPen(QColor(128, 96, 0), 1));
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(QRectF(6, 12, 30, 22));
        p.drawRect(QRectF(6, 8, 12, 4));
        // The glass on a circle round the folder's middle.
        const double angle = m_frame * 3.14159265 / 8;
        const QPointF centre(26 + 8 * std::cos(angle), 20 + 6 * std::sin(angle));
        p.setPen(QPen(QColor(60, 60, 60), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre + QPointF(6, 6), centre + QPointF(13, 13));
        p.setPen(QPen(QColor(40, 40, 40), 2));
        // The lens fill has alpha 180, so the folder stays partly visible through the glass.
        p.setBrush(QColor(200, 230, 255, 180));
        p.drawEllipse(centre, 7, 7);
    }

private:
    QTimer* m_timer;
    int m_frame = 0;
};

namespace {

// The status line shows "Searching" and a folder of any length: the text
// keeps its whole path (and the tooltip shows it), the line draws it elided
// in the middle, and its width never grows the dialog.
class StatusLine : public QLabel {
public:
    using QLabel::QLabel;
    // A zero width, together with the Ignored horizontal policy set in the constructor, keeps a
    // long folder path from widening the layout. Only the height comes from QLabel.
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawFrame(&painter);
        // The text is inset by the margin plus 2 px on each side. Middle elision keeps both the
        // drive at the start and the last folder at the end visible.
        const QRect area = contentsRect().adjusted(margin() + 2, 0, -margin() - 2, 0);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

// Every drive type other than removable, remote and CD-ROM, including fixed and unknown, gets the
// hard-disk icon.
QIcon drivePictureOf(QStyle* style, const std::string& root) {
    switch (host::GetDriveType(root)) {
    case host::DRIVE_REMOVABLE: return style->standardIcon(QStyle::SP_DriveFDIcon);
    case host::DRIVE_REMOTE: return style->standardIcon(QStyle::SP_DriveNetIcon);
    case host::DRIVE_CDROM: return style->standardIcon(QStyle::SP_DriveCDIcon);
    default: return style->standardIcon(QStyle::SP_DriveHDIcon);
    }
}

// The buffer receives the roots one after another, each NUL-terminated, with an empty string after
// the last. The zero-filled buffer guarantees that final terminator. For example, "C:\" NUL "D:\"
// NUL NUL yields {"C:\", "D:\"}. A return value at or above the buffer size means the roots did
// not fit, so the list stays empty and only "My Computer" is offered.
std::vector<std::string> logicalDriveRoots() {
    char roots[128] = {};
    std::vector<std::string> out;
    if (host::GetLogicalDriveStrings(sizeof roots, roots) >= sizeof roots) return out;
    for (const char* root = roots; *root; root += std::char_traits<char>::length(root) + 1) out.emplace_back(root);
    return out;
}

}  // namespace

CFindFiles::CFindFiles(QWidget* parent) : QDialog(parent), m_timer(new QTimer(this)) {
    setWindowTitle(QString::fromUtf8("Search For Container Files"));
    m_lookIn = new QComboBox(this);
    m_lookIn->setObjectName("lookIn");
    m_lookIn->setIconSize(QSize(16, 16));
    // This first item has empty data. findNow reads empty data as "search every drive", so it must
    // stay at index 0, ahead of the drive roots.
    m_lookIn->addItem(style()->standardIcon(QStyle::SP_ComputerIcon),
                      QString::fromStdString(kStrings.text(IDS_MY_COMPUTER)), QString());
    for (const std::string& root : logicalDriveRoots())
        m_lookIn->addItem(drivePictureOf(style(), root), QString::fromStdString(root), QString::fromStdString(root));
    m_lookIn->setCurrentIndex(0);

    m_findNow = new QPushButton(QString::fromUtf8("F&ind Now"), this);
    m_findNow->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("Cancel"), this);
    auto* help = new QPushButton(QString::fromUtf8("&Help"), this);
    m_add = new QPushButton(QString::fromUtf8("&Add"), this);
    m_addAll = new QPushButton(QString::fromUtf8("A&dd All"), this);
    m_stop = new QPushButton(QString::fromUtf8("&Stop"), this);
    for (QPushButton* b : {m_add, m_addAll, m_stop}) b->setEnabled(false);
    m_results = new QListWidget(this);
    m_results->setObjectName("results");
    // In MultiSelection mode a plain click toggles a row, and add() reads exactly those toggled
    // rows.
    m_results->setSelectionMode(QAbstractItemView::MultiSelection);
    // Long paths scroll in the list instead of widening the dialog.
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_results->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    m_animation = new SearchAnimation(this);
    m_animation->hide();
    m_status = new StatusLine(QString::fromStdString(kStrings.text(IDS_READY)), this);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_status->setObjectName("status");
    m_status->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    auto* grid = new QGridLayout(this);
    auto* lookRow = new QHBoxLayout;
    lookRow->addWidget(new QLabel(QString::fromUtf8("Look in:"), this));
    lookRow->addWidget(m_lookIn, 1);
    grid->addLayout(lookRow, 0, 0);
    grid->addWidget(m_results, 1, 0, 4, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {m_findNow, cancel, help}) buttons->addWidget(b);
    buttons->addSpacing(8);
    for (QPushButton* b : {m_add, m_addAll, m_stop}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(m_animation, 0, Qt::AlignHCenter);
    grid->addLayout(buttons, 0, 1, 5, 1);
    grid->addWidget(m_status, 5, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    // The starting size follows the font: 80 average characters wide and 18 lines high.
    resize(fontMetrics().averageCharWidth() * 80, fontMetrics().height() * 18);

    // With a zero interval the timer fires on each turn of the event loop. One Step per tick keeps
    // clicks and painting handled between folders.
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, [this] { step(); });
    connect(m_findNow, &QPushButton::clicked, this, [this] { findNow(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { endSearch(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(help, &QPushButton::clicked, this, [this] {
        if (onHelp) onHelp();
    });
    new QShortcut(QKeySequence::HelpContents, this, [this] {
        if (onHelp) onHelp();
    });
    connect(m_add, &QPushButton::clicked, this, [this] { add(); });
    connect(m_addAll, &QPushButton::clicked, this, [this] {
        m_results->selectAll();
        add();
    });
    connect(m_results, &QListWidget::itemSelectionChanged, this, [this] { m_add->setEnabled(m_results->count() > 0); });
}

CFindFiles::~CFindFiles() = default;

QWidget* CFindFiles::Animation() const { return m_animation; }

void CFindFiles::findNow() {
    m_stop->setEnabled(true);
    m_animation->play();
    m_search.SetSearching(true);
    std::vector<std::string> roots;
    const QString root = m_lookIn->currentData().toString();
    if (!root.isEmpty()) {
        roots.push_back(root.toStdString());
    } else {
        for (int i = 1; i < m_lookIn->count(); ++i) roots.push_back(m_lookIn->itemData(i).toString().toStdString());
    }
    m_search.Begin(roots);
    // Kept alongside the timer so that Searching() reports whether steps are still being
    // scheduled.
    m_timerRunning = true;
    m_timer->start();
}

void CFindFiles::step() {
    if (!m_search.Step()) endSearch();
}

void CFindFiles::endSearch() {
    m_search.SetSearching(false);
    m_search.Step();  // drops what was left to visit
    m_timer->stop();
    m_timerRunning = false;
    m_animation->close();
    // The final status shows m_found through IDS_FILES_FOUND. The tooltip is cleared because it
    // held the last searched folder's full path.
    m_status->setText(QString::fromStdString(kStrings.format(IDS_FILES_FOUND, {m_found})));
    m_status->setToolTip(QString());
}

void CFindFiles::OnFolderListed(const std::string& folder) {
    // The status line draws the path elided, so the tooltip carries the full text.
    m_status->setText(QString::fromStdString(kStrings.text(IDS_SEARCHING) + " " + folder));
    m_status->setToolTip(m_status->text());
}

void CFindFiles::OnMatch(const std::string& path) {
    // Each match turns Add off until the next selection change turns it back on. Add All becomes
    // usable as soon as one row exists.
    m_add->setEnabled(false);
    m_addAll->setEnabled(true);
    m_results->addItem(QString::fromStdString(path));
    ++m_found;
}

void CFindFiles::add() {
    // Rows are read in list order, not in the order they were clicked. Two selected paths A and B
    // give m_result "A;B;". The dialog is accepted even when nothing is selected, leaving both
    // results empty.
    for (int i = 0; i < m_results->count(); ++i) {
        if (!m_results->item(i)->isSelected()) continue;
        m_chosen.push_back(m_results->item(i)->text().toStdString());
        m_result += m_chosen.back() + ";";
    }
    accept();
}

void CFindFiles::reject() {
    // The search is halted before the dialog closes, so no further Step runs for a closed dialog.
    // QDialog routes Escape and window close through reject as well.
    m_search.SetSearching(false);
    m_timer->stop();
    m_timerRunning = false;
    m_animation->close();
    QDialog::reject();
}

}  // namespace mount::gui
