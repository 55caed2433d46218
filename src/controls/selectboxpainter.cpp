/*
 * Renders the check box into an image from a SelectBoxLook. paintSelectBox fills the background
 * and draws the caption from column 20, adds a dotted frame around the caption when focused, and
 * finally draws the box shape, which in turn draws the tick when checked. Box and tick are drawn
 * without antialiasing and through pixel centres, so each style gives the same hard pixels.
 */
#include "selectboxpainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QtMath>

namespace {

// Pixel (x, y) has its centre at (x + 0.5, y + 0.5).
QPointF centreOf(int x, int y)
{
    return {x + 0.5, y + 0.5};
}

// The frame is a checkerboard of single pixels: only pixels whose x + y is even are set. For a
// caption measured at 40 by 16, right is 61 and bottom 15, so the top row gets dots at even
// columns and the bottom row at odd ones.
void drawFocusRect(QPainter &painter, const SelectBoxLook &look)
{
    // Measured on the image itself, so the size follows its 96 dots per inch setting.
    const QSize text =
        QFontMetrics(look.font, painter.device()).size(Qt::TextShowMnemonic, look.caption);
    // Edges 18, 0, w + 22 and h; the right and bottom edges are outside.
    const int left = SelectBoxCaptionLeft - 2, top = 0;
    const int right = text.width() + 22 - 1, bottom = text.height() - 1;
    if (right < left || bottom < top)
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.foreColor);
    auto dot = [&](int x, int y) {
        if ((x + y) % 2 == 0)
            painter.drawRect(QRect(x, y, 1, 1));
    };
    for (int x = left; x <= right; ++x) {
        dot(x, top);
        dot(x, bottom);
    }
    for (int y = top + 1; y < bottom; ++y) {
        dot(left, y);
        dot(right, y);
    }
    painter.restore();
}

} // namespace

void DrawBoxShape(QPainter &painter, const SelectBoxLook &look)
{
    // A negative border width counts as none, and then only the fill is drawn.
    const qreal pen = std::max(0, look.boxBorderWidth);
    QPainterPath outer;
    switch (look.boxStyle) {
    case 0: // inside the corners (2, 0) and (15, 13)
        outer.addEllipse(QRectF(2, 0, 13, 13));
        break;
    case 1: // inside the corners (3, 1) and (15, 13)
        outer.addRect(QRectF(3, 1, 12, 12));
        break;
    case 2:
        outer.addPolygon(QPolygonF{centreOf(9, 0), centreOf(2, 7), centreOf(9, 14), centreOf(16, 7),
                                   centreOf(9, 0)});
        break;
    // Any other style draws nothing at all, not even the tick, since this return comes before
    // DrawSelectMark.
    default:
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillPath(outer, look.boxBackgroundColor);
    if (pen > 0) {
        QPainterPath outline;
        if (look.boxStyle == 2) {
            // The diamond's outline is centred on the lines through its four points.
            QPainterPathStroker stroker;
            stroker.setWidth(pen);
            stroker.setJoinStyle(Qt::MiterJoin);
            outline = stroker.createStroke(outer);
        } else {
            // Circle and square keep their outline inside their corners.
            const QRectF box = outer.boundingRect();
            QPainterPath inner;
            // The ring is the shape less a copy shrunk by the pen on every side. For the square
            // with width 2 the inner rectangle is (5, 3, 8, 8). Once the pen reaches half the size
            // (7 for the 13-wide circle), the inner rectangle is invalid and the whole shape takes
            // the border colour.
            const QRectF in = box.adjusted(pen, pen, -pen, -pen);
            if (look.boxStyle == 0)
                inner.addEllipse(in);
            else
                inner.addRect(in);
            outline = in.isValid() ? outer.subtracted(inner) : outer;
        }
        painter.fillPath(outline, look.boxBorderColor);
    }
    painter.restore();
    if (look.selectValue)
        DrawSelectMark(painter, look);
}

void DrawSelectMark(QPainter &painter, const SelectBoxLook &look)
{
    QPointF a, b, c, d;
    // Circle and square share one tick; the diamond's sits one pixel lower and further right, and
    // its long stroke reaches column 18.
    if (look.boxStyle == 0 || look.boxStyle == 1) {
        a = centreOf(5, 5), b = centreOf(9, 9), c = centreOf(8, 8), d = centreOf(16, 0);
    } else if (look.boxStyle == 2) {
        a = centreOf(6, 6), b = centreOf(10, 10), c = centreOf(9, 9), d = centreOf(18, 0);
    } else {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(look.selectMarkColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(a, b);
    painter.drawLine(c, d);
    painter.restore();
}

QImage paintSelectBox(const SelectBoxLook &look)
{
    if (look.size.isEmpty())
        return {};
    // Whole screen pixels that cover the box, its last column and row too.
    QImage image(QSize(qCeil(look.size.width() * look.dpr), qCeil(look.size.height() * look.dpr)),
                 QImage::Format_RGB32);
    // A size of 100 by 17 at dpr 1.25 gives 125 by 22 pixels (21.25 rounded up); the pixel ratio
    // lets the painter keep working in logical pixels.
    image.setDevicePixelRatio(look.dpr);
    // Point sizes are meant at 96 dots per inch, whatever the image's default.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    image.fill(look.background);

    QPainter painter(&image);
    painter.setFont(look.font);
    painter.setPen(look.foreColor);
    int flags = Qt::AlignTop | Qt::TextShowMnemonic |
                (look.wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    // Any alignment other than 1 or 2 falls back to left.
    flags |= look.alignment == 1   ? Qt::AlignHCenter
             : look.alignment == 2 ? Qt::AlignRight
                                   : Qt::AlignLeft;
    painter.drawText(QRect(SelectBoxCaptionLeft, 0, look.size.width() - SelectBoxCaptionLeft,
                           look.size.height()),
                     flags, look.caption);
    if (look.hasFocus)
        drawFocusRect(painter, look);
    DrawBoxShape(painter, look);
    return image;
}
