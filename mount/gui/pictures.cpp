/*
 * Draws each picture with QPainter on a 32 by 32 canvas and turns it into an icon at several
 * sizes. Small painting helpers such as disc, drive and arrow are combined in lambdas handed to
 * drawn(), which renders them at each size for device pixel ratios 1 and 2. Container, drive and
 * program icons are built once and kept in function statics.
 */
#include "mount/gui/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

#include "mount/commands.h"

namespace mount::gui {
namespace {

// Paints on a 32 x 32 canvas scaled to each size and pixel ratio.
using Painter = std::function<void(QPainter&)>;

// Each size gets two pixmaps, so the default list gives ten. Size 16 at ratio 2 is a 32-pixel
// pixmap drawn at scale 1.0, and size 24 at ratio 1 is 24 pixels at scale 0.75. Marking each
// pixmap with its ratio lets the 2x one serve as a 16-point picture on high density screens.
QIcon drawn(const Painter& paint, std::initializer_list<int> sizes = {16, 24, 26, 32, 48}) {
    QIcon icon;
    for (int size : sizes) {
        for (qreal ratio : {1.0, 2.0}) {
            QPixmap pixmap(int(size * ratio), int(size * ratio));
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(size * ratio / 32.0, size * ratio / 32.0);
            paint(p);
            // The painter has to finish before the pixmap goes into the icon.
            p.end();
            pixmap.setDevicePixelRatio(ratio);
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

void disc(QPainter& p, QPointF centre, qreal radius) {
    // The shine's centre sits up and to the left of the disc's, and its radius is 1.4 times the
    // disc's. This puts the bright spot off centre and shades the far rim toward the darkest stop.
    QRadialGradient shine(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
    shine.setColorAt(0, QColor(250, 250, 255));
    shine.setColorAt(0.5, QColor(190, 205, 225));
    shine.setColorAt(1, QColor(150, 160, 190));
    p.setPen(QPen(QColor(90, 100, 120), 1));
    p.setBrush(shine);
    p.drawEllipse(centre, radius, radius);
    p.setBrush(QColor(230, 235, 245));
    p.drawEllipse(centre, radius * 0.32, radius * 0.32);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, radius * 0.12, radius * 0.12);
}

void containerPicture(QPainter& p) {
    // A disc half out of its case.
    p.setPen(QPen(QColor(40, 60, 110), 1));
    QLinearGradient caseFill(0, 4, 0, 30);
    caseFill.setColorAt(0, QColor(80, 120, 200));
    caseFill.setColorAt(1, QColor(40, 70, 140));
    p.setBrush(caseFill);
    p.drawRoundedRect(QRectF(2, 6, 20, 24), 2, 2);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawRect(QRectF(4, 9, 16, 4));
    // The disc is drawn last, centred at x 20 with radius 11, so it covers the right part of the
    // case, which ends at x 22.
    disc(p, QPointF(20, 16), 11);
}

void drive(QPainter& p, bool withDisc) {
    QLinearGradient body(0, 10, 0, 26);
    body.setColorAt(0, QColor(235, 235, 232));
    body.setColorAt(1, QColor(180, 180, 175));
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2, 11, 28, 14), 2, 2);
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(6, 15, 17, 3));
    p.setBrush(withDisc ? QColor(40, 200, 60) : QColor(120, 120, 120));
    p.drawEllipse(QPointF(26, 21), 1.6, 1.6);
    // The disc is centred at y 9 with radius 8, so it rises above the body's top edge at y 11.
    if (withDisc) disc(p, QPointF(14, 9), 8);
}

void arrow(QPainter& p, QPointF tip, bool down, QColor colour) {
    // dir flips the shape: when down is true, the barbs and shaft lie above the tip. Insert's
    // arrow at (14, 14) therefore points down, while Eject's at (24, 1) points up with its shaft
    // reaching y 15.
    const qreal dir = down ? 1 : -1;
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(tip.x() - 7, tip.y() - dir * 7);
    path.lineTo(tip.x() - 3, tip.y() - dir * 7);
    path.lineTo(tip.x() - 3, tip.y() - dir * 14);
    path.lineTo(tip.x() + 3, tip.y() - dir * 14);
    path.lineTo(tip.x() + 3, tip.y() - dir * 7);
    path.lineTo(tip.x() + 7, tip.y() - dir * 7);
    path.closeSubpath();
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawPath(path);
}

void magnifier(QPainter& p) {
    p.setPen(QPen(QColor(70, 50, 30), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 20), QPointF(28, 28));
    p.setPen(QPen(QColor(50, 50, 60), 2));
    p.setBrush(QColor(200, 225, 255, 200));
    p.drawEllipse(QPointF(13, 13), 9, 9);
}

void plus(QPainter& p, QPointF centre) {
    p.setPen(QPen(QColor(20, 110, 30), 1));
    p.setBrush(QColor(60, 180, 70));
    p.drawRect(QRectF(centre.x() - 2, centre.y() - 7, 4, 14));
    p.drawRect(QRectF(centre.x() - 7, centre.y() - 2, 14, 4));
}

void cross(QPainter& p) {
    p.setPen(QPen(QColor(200, 30, 30), 4.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17, 17), QPointF(28, 28));
    p.drawLine(QPointF(28, 17), QPointF(17, 28));
}

void hammer(QPainter& p) {
    containerPicture(p);
    p.setPen(QPen(QColor(120, 80, 40), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 29), QPointF(20, 17));
    p.setPen(QPen(QColor(60, 60, 70), 1));
    p.setBrush(QColor(150, 150, 160));
    // save and restore keep the -45 degree rotation about (21, 16) to the head alone, so later
    // painting is not turned.
    p.save();
    p.translate(21, 16);
    p.rotate(-45);
    p.drawRect(QRectF(-7, -3, 14, 6));
    p.restore();
}

void iconGrid(QPainter& p, int cells, qreal cell) {
    // The gaps are equal at the edges and between cells: 2 cells of 11 leave (32 - 22) / 3, about
    // 3.33, and 3 cells of 6.5 leave 3.125.
    const qreal gap = (32 - cells * cell) / (cells + 1);
    for (int row = 0; row < cells; ++row)
        for (int col = 0; col < cells; ++col) {
            const QRectF r(gap + col * (cell + gap), gap + row * (cell + gap), cell, cell);
            p.setPen(QPen(QColor(40, 70, 140), 1));
            p.setBrush(QColor(90, 130, 210));
            p.drawRect(r);
        }
}

void detailLines(QPainter& p) {
    for (int row = 0; row < 5; ++row) {
        const qreal y = 5 + row * 5.5;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 130, 210));
        p.drawRect(QRectF(3, y, 4, 3.5));
        p.setBrush(QColor(70, 70, 70));
        p.drawRect(QRectF(9, y + 0.5, 20, 2.5));
    }
}

}  // namespace

QIcon ContainerPicture() {
    static const QIcon icon = drawn(containerPicture);
    return icon;
}

QIcon DrivePicture(bool withDisc) {
    static const QIcon empty = drawn([](QPainter& p) { drive(p, false); });
    static const QIcon full = drawn([](QPainter& p) { drive(p, true); });
    return withDisc ? full : empty;
}

QIcon ProgramIcon() {
    // The program icon adds a 64 size and leaves out 24 and 26.
    static const QIcon icon = drawn([](QPainter& p) { drive(p, true); }, {16, 32, 48, 64});
    return icon;
}

QIcon CommandPicture(host::UINT command) {
    // These pictures are drawn anew on each call, not kept like the ones above.
    switch (command) {
    case ID_INSERT:
        return drawn([](QPainter& p) {
            drive(p, false);
            arrow(p, QPointF(14, 14), true, QColor(60, 170, 60));
        });
    case ID_EJECT:
        return drawn([](QPainter& p) {
            drive(p, true);
            arrow(p, QPointF(24, 1), false, QColor(230, 150, 30));
        });
    case ID_FIND: return drawn(magnifier);
    case ID_ADD:
        return drawn([](QPainter& p) {
            containerPicture(p);
            plus(p, QPointF(23, 24));
        });
    case ID_DELETE:
        return drawn([](QPainter& p) {
            containerPicture(p);
            cross(p);
        });
    case ID_BUILD_IMAGE: return drawn(hammer);
    case ID_LARGE_ICONS: return drawn([](QPainter& p) { iconGrid(p, 2, 11); });
    case ID_SMALL_ICONS: return drawn([](QPainter& p) { iconGrid(p, 3, 6.5); });
    case ID_DETAILS: return drawn(detailLines);
    default: return {};
    }
}

}  // namespace mount::gui
