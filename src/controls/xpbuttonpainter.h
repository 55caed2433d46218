#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRegion>
#include <QSize>
#include <QString>

// Everything one look of the XP-style push button depends on.
struct XpButtonLook {
    QSize size;
    bool enabled = true;
    bool pressed = false; // a press redraw while the left button was the last one
    bool hovered = false;
    bool focused = false;
    QString caption;
    QFont font;
    QColor foreColor = Qt::black;
    QColor foreHover = Qt::black;
    QColor background = Qt::white;
};

// The whole image of the button, composed from scratch. A null image for an empty size.
QImage paintXpButton(const XpButtonLook &look);

// The button's shape: its rectangle less the four corner pixels.
QRegion xpButtonShape(QSize size);
