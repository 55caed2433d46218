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
    // Screen pixels per logical pixel. The face's rows and columns are composed at one
    // pixel each and enlarged pixel by pixel; the caption is drawn at the screen's density.
    qreal dpr = 1.0;
};

// The whole image of the button, composed from scratch, covering size x dpr screen
// pixels. A null image for an empty size.
QImage paintXpButton(const XpButtonLook &look);

// The button's shape: its rectangle less the four corner pixels.
QRegion xpButtonShape(QSize size);
