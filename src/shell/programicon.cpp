/*
 * Draws the icon with QPainter in a 64-unit space scaled to each requested pixel size, so every
 * size comes from the shapes themselves rather than from one bitmap resized; ProgramIcon puts
 * eight such pixmaps into one QIcon.
 */
#include "programicon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

namespace {

// The 64 x 64 drawing of reelcatch.svg, scaled to the pixmap.
QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // For size 16 the factor is 0.25, so the orb's radius of 29 becomes 7.25 pixels.
    p.scale(size / 64.0, size / 64.0);
    QRadialGradient orb(QPointF(0.4 * 64, 0.35 * 64), 0.7 * 64);
    orb.setColorAt(0, QColor(0x8E, 0xC5, 0xFF));
    orb.setColorAt(1, QColor(0x1F, 0x5F, 0xAE));
    p.setPen(QPen(QColor(0x16, 0x3E, 0x70), 2));
    p.setBrush(orb);
    p.drawEllipse(QPointF(32, 32), 29, 29);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x16, 0x3E, 0x70, 115));
    // Four dots, each 18 units from the centre.
    for (const QPointF centre :
         {QPointF(32, 14), QPointF(32, 50), QPointF(14, 32), QPointF(50, 32)})
        p.drawEllipse(centre, 5, 5);
    QPainterPath play;
    play.moveTo(26, 21);
    play.lineTo(45, 32);
    play.lineTo(26, 43);
    play.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(play);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The arrow's shaft, then its head.
    p.drawLine(QPointF(32, 46), QPointF(32, 54));
    p.drawPolyline(QPolygonF{QPointF(27, 50), QPointF(32, 55), QPointF(37, 50)});
    return pixmap;
}

} // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(drawIcon(size));
    return icon;
}
