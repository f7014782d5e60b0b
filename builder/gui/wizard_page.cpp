/*
 * Every wizard page is built on this frame: a painted side picture, a body layout for the page's
 * own controls, and the Help, Back, Next and Cancel row. Each button ends the modal loop with its
 * own code. Back runs acceptBack and then ends with -1. Next ends with 1 only when acceptNext
 * agrees, and Cancel goes through reject to 255. run carries the window position from one page to
 * the next, and the icon and side picture are drawn in code by paintDisc.
 */
#include "builder/gui/wizard_page.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "builder/cd/cd_strings.h"
#include "builder/wizard/help_texts.h"
#include "host/gui/qt_message_box.h"

namespace builder::gui {

namespace {

// A disc with its hole and a highlight, centred in a square of `size`.
void paintDisc(QPainter& p, QPointF centre, qreal radius) {
    // The highlight sits up and to the left by a third of the radius; the gradient radius of 1.4
    // times the disc radius makes the colours spread over the whole disc.
    QRadialGradient shine(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
    shine.setColorAt(0, QColor(250, 250, 255));
    shine.setColorAt(0.45, QColor(190, 205, 230));
    shine.setColorAt(0.7, QColor(225, 200, 235));
    shine.setColorAt(1, QColor(150, 170, 205));
    p.setPen(QPen(QColor(90, 100, 130), radius / 24));
    p.setBrush(shine);
    p.drawEllipse(centre, radius, radius);
    p.setBrush(QColor(235, 238, 245));
    // A hub ring at 0.32 of the radius, then the hole at 0.12 with a thinner outline.
    p.drawEllipse(centre, radius * 0.32, radius * 0.32);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(90, 100, 130), radius / 30));
    p.drawEllipse(centre, radius * 0.12, radius * 0.12);
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    // One pixmap per size, all added to one icon so Qt can pick the closest size.
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // One pixel is kept clear of the edge so the outline stays inside; a 16-pixel icon gets a
        // radius of 7.
        paintDisc(p, QPointF(size / 2.0, size / 2.0), size / 2.0 - 1);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap SidePicture(int width, int height) {
    QPixmap pixmap(width, height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(24, 56, 120));
    sky.setColorAt(1, QColor(70, 130, 200));
    // The gradient covers the whole pixmap, so it needs no fill first.
    p.fillRect(pixmap.rect(), sky);
    const qreal r = width * 0.36;
    // Two overlapping discs, the lower one 0.8 times the size of the upper.
    paintDisc(p, QPointF(width * 0.55, height * 0.32), r);
    paintDisc(p, QPointF(width * 0.42, height * 0.62), r * 0.8);
    p.setPen(QColor(255, 255, 255, 210));
    QFont font = p.font();
    font.setBold(true);
    // The text height follows the width, with a floor of 10 pixels; a 130-pixel picture gets 18.
    font.setPixelSize(std::max(10, width / 7));
    p.setFont(font);
    // The text sits in a band starting one sixth of the height from the bottom.
    p.drawText(QRect(0, height - height / 6, width, height / 8), Qt::AlignCenter, "Solvane");
    return pixmap;
}

QLabel* CWizardPage::fixedLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return label;
}

CWizardPage::CWizardPage(const QString& title, int helpContext, QWidget* parent)
    : QDialog(parent), m_helpContext(helpContext) {
    setWindowTitle(title);
    setWindowIcon(ProgramIcon());
    // One width for every page, so the wizard does not jump from page to page.
    setMinimumWidth(kPageWidth);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel;
    picture->setPixmap(SidePicture(130, 260));
    picture->setAlignment(Qt::AlignTop);
    picture->setFrameShape(QFrame::StyledPanel);
    top->addWidget(picture, 0, Qt::AlignTop);
    m_body = new QVBoxLayout;
    top->addLayout(m_body, 1);
    outer->addLayout(top, 1);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);

    m_buttons = new QHBoxLayout;
    m_help = new QPushButton(tr("&Help"));
    m_back = new QPushButton(tr("< &Back"));
    m_next = new QPushButton(tr("&Next >"));
    m_cancel = new QPushButton(tr("&Cancel"));
    m_buttons->addWidget(m_help);
    m_buttons->addStretch(1);
    m_buttons->addWidget(m_back);
    m_buttons->addWidget(m_next);
    m_buttons->addSpacing(8);
    m_buttons->addWidget(m_cancel);
    outer->addLayout(m_buttons);
    // Enter presses Next. The other buttons are kept from becoming default when they take focus,
    // so Enter still means Next.
    m_next->setDefault(true);
    m_help->setAutoDefault(false);
    m_back->setAutoDefault(false);
    m_cancel->setAutoDefault(false);

    connect(m_help, &QPushButton::clicked, this, [this] { showHelp(); });
    connect(m_back, &QPushButton::clicked, this, [this] {
        // Back cannot be refused: acceptBack only stores, then the page ends with -1.
        acceptBack();
        done(-1);
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        // A false acceptNext keeps the page open, with no result.
        if (acceptNext()) done(1);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

int CWizardPage::run(std::optional<QPoint>& position) {
    // The move happens before exec, so the page appears where the previous one was.
    if (position) move(*position);
    const int result = exec();
    // The position is stored whatever the result, so the next page opens where this one was
    // closed.
    position = pos();
    return result;
}

void CWizardPage::showHelp() {
    // The help text is chosen by the page's context id, and the page title is used as the box
    // caption.
    const std::string_view text = wizard::HelpText(m_helpContext);
    host::QtMessageBox box(this);
    box.show(text, windowTitle().toStdString(), host::MB_OK | host::MB_ICONINFORMATION);
}

}  // namespace builder::gui
