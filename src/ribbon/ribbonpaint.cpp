/*
 * Draws a ribbon's element stack with a QPainter in logical pixels, or renders all of it into one
 * image. PaintRibbon walks the stack from bottom to top, so later elements cover earlier ones.
 * Each visible element is placed in pixels by RibbonStack::pixelRect and skipped if it misses the
 * clip. It is then drawn as one line of text, as a picture stretched over its place, or as a
 * picture at its own size. RenderRibbon makes a black image of whole device pixels and paints the
 * full area into it.
 */
#include "ribbonpaint.h"

#include "ribbonelements.h"

#include <QPainter>
#include <QtMath>

void PaintRibbon(QPainter &painter, const RibbonStack &stack, const QRect &clip)
{
    for (const auto &owned : stack.bottomToTop()) {
        const RibbonElement &element = *owned;
        if (!element.visible)
            continue;
        const QRect place = RibbonStack::pixelRect(element);
        // Only the part inside clip matters; an element wholly outside it is skipped without
        // drawing.
        const QRect area = place.intersected(clip);
        if (area.isEmpty())
            continue;
        if (element.isText) {
            if (element.text.isEmpty())
                continue;
            painter.setFont(element.font);
            painter.setPen(ResolveColor(element.color));
            // Labels show their text from the top left and cut it at their edges.
            painter.save();
            // IntersectClip combines with any clip already on the painter, and save/restore
            // removes it again, so later elements are not cut to this label.
            painter.setClipRect(area, Qt::IntersectClip);
            // The text is laid out in the whole place, not in area, so a label cut by clip keeps
            // its position and only its visible part appears.
            painter.drawText(place, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             element.text);
            painter.restore();
        } else if (!element.picture.isNull()) {
            if (element.stretched) {
                // A stretched picture is scaled to fill all of place, whatever its own size.
                painter.drawImage(place, element.picture);
            } else {
                // A picture shown at its own size, cut at the element's edges.
                const QSizeF own = element.picture.deviceIndependentSize();
                const QRect shown =
                    QRect(place.topLeft(), own.toSize()).intersected(place).intersected(clip);
                if (shown.isEmpty())
                    continue;
                const qreal dpr = element.picture.devicePixelRatio();
                // The shown rectangle's offset and size inside place, converted to the picture's
                // device pixels. Example: dpr 2, place left 100, shown left 110 and width 20 give
                // a source x of 20 and a source width of 40.
                const QRectF source((shown.left() - place.left()) * dpr,
                                    (shown.top() - place.top()) * dpr, shown.width() * dpr,
                                    shown.height() * dpr);
                painter.drawImage(QRectF(shown), element.picture, source);
            }
        }
    }
}

QImage RenderRibbon(const RibbonStack &stack, const QSize &size, qreal dpr)
{
    // Whole device pixels that cover the logical size, the last one too.
    QImage image(QSize(qCeil(size.width() * dpr), qCeil(size.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // Black shows wherever no element covers the image.
    image.fill(Qt::black);
    QPainter painter(&image);
    PaintRibbon(painter, stack, QRect(QPoint(0, 0), size));
    return image;
}
