/*
 * Draws the progress page's track time display and its level meter with QPainter. The time widget
 * reads its text and mode from a shared TrackTimeDisplay, keeps a copy of what it last drew and
 * repaints only when that changes; a left click advances the display's mode and refreshes at once.
 * The meter turns a level into a frame count through LevelFrame and paints that many bars upward
 * from the bottom.
 */
#include "builder/gui/progress_widgets.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>

namespace builder::gui {

namespace {

// The labels of the three modes (bitmap 113's strip).
constexpr const char* kModeLabels[] = {"TRACK TIME", "TRACK REMAINING", "DISC REMAINING"};

// A fixed face and size for the time digits, whatever font the widget carries.
QFont timeFont() {
    QFont font("Times New Roman");
    font.setStyleHint(QFont::Serif);
    font.setPointSize(16);
    font.setBold(true);
    return font;
}

QFont labelFont(const QFont& base) {
    QFont font = base;
    // Three quarters of the widget's font, never under 6 points; a 9-point base gives 6.75.
    font.setPointSizeF(std::max(6.0, base.pointSizeF() * 0.75));
    font.setBold(true);
    return font;
}

}  // namespace

CTrackTimeWidget::CTrackTimeWidget(wizard::TrackTimeDisplay& display, QWidget* parent)
    : QWidget(parent), m_display(display) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Click to show the time done, left in the track, or left on the disc"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CTrackTimeWidget::sizeHint() const {
    const QFontMetrics time(timeFont()), label(labelFont(font()));
    // Wide enough for a full time sample or the "DISC REMAINING" label, whichever measures wider,
    // with 8 pixels of margin on each side.
    const int width = std::max(time.horizontalAdvance("[00] 00:00"), label.horizontalAdvance(kModeLabels[2])) + 16;
    return {width, time.height() + label.height() + 12};
}

void CTrackTimeWidget::refresh() {
    // Visibility follows the display on every call, even when the text has not changed.
    setVisible(!m_display.hidden());
    const QString text = QString::fromStdString(m_display.text());
    // The mode is compared too, because the label under the time changes with the mode;
    // m_shownMode starts at -1, so the first refresh always repaints.
    if (text == m_shown && m_display.mode() == m_shownMode) return;
    m_shown = text;
    m_shownMode = m_display.mode();
    update();
}

void CTrackTimeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(16, 24, 16));
    p.setPen(QColor(90, 110, 90));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QFont label = labelFont(font());
    const int labelHeight = QFontMetrics(label).height() + 4;
    p.setFont(timeFont());
    p.setPen(QColor(120, 255, 120));
    // The time is centred in the area above the label strip at the bottom.
    p.drawText(rect().adjusted(0, 2, 0, -labelHeight), Qt::AlignCenter, m_shown);
    p.setFont(label);
    p.setPen(QColor(170, 200, 170));
    p.drawText(QRect(0, height() - labelHeight, width(), labelHeight - 2), Qt::AlignCenter,
               kModeLabels[m_display.mode()]);
}

void CTrackTimeWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The new mode's text and label are drawn right away instead of waiting for the next refresh
    // from the page.
    m_display.nextMode();
    refresh();
}

CLevelMeter::CLevelMeter(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

void CLevelMeter::SetLevel(int value) {
    const int frame = wizard::LevelFrame(value);
    // A level that maps to the frame already shown costs no repaint.
    if (frame == m_frame) return;
    m_frame = frame;
    update();
}

void CLevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const int steps = 24;
    // Room for 24 bars in the height less the border; each bar is one pixel shorter than its step,
    // leaving a gap. A 51-pixel meter gives steps of about 2.04.
    const qreal step = (height() - 2) / qreal(steps);
    for (int i = 0; i < m_frame; ++i) {
        // Bars 0 to 15 are green, 16 to 20 yellow, and any from 21 up red.
        const QColor colour = i < 16 ? QColor(40, 220, 40) : i < 21 ? QColor(230, 220, 40) : QColor(230, 50, 40);
        p.fillRect(QRectF(1, height() - 1 - (i + 1) * step, width() - 2, step - 1), colour);
    }
}

}  // namespace builder::gui
