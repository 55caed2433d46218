#pragma once

#include <QImage>
#include <QRect>

class QPainter;
class RibbonStack;

// Paints the visible elements from the bottom of the stack up, each clipped to its
// place, within `clip` (logical pixels).
void PaintRibbon(QPainter &painter, const RibbonStack &stack, const QRect &clip);

// The whole ribbon of the given size (logical pixels) as one image.
QImage RenderRibbon(const RibbonStack &stack, const QSize &size, qreal dpr = 1.0);
