#pragma once

#include <QImage>

// The ribbon's own pictures. Their sizes in logical pixels are fixed because the layout
// takes element widths and heights from them; `dpr` only adds detail on dense screens.
struct RibbonPictures final {
    QImage background;                                  // 11 x 142, stretched across
    QImage edgeLeft, edgeRight;                         // 7 x 142
    QImage topBar, topBarEnd, topBarHover;              // 18 x 26, 13 x 26, 22 x 26
    QImage tabLeft, tabCenter, tabRight;                // current tab: 10, 18, 10 x 24
    QImage tabLeftHover, tabCenterHover, tabRightHover; // 10, 37, 10 x 24
    QImage catLeftOff, catCenterOff, catRightOff;       // 4, 5, 5 x 89
    QImage catLeftOn, catCenterOn, catRightOn;          // 4, 4, 5 x 89
    QImage minimiseOff, minimiseOn, closeOff, closeOn;  // 40 x 23
    QImage ribbonOff, ribbonOver, ribbonOn;             // 49 x 45

    static RibbonPictures make(qreal dpr = 1.0);
};

// Four pictures the window may hand to the top bar, 20 x 20 each, drawn to read on the
// dark title row: a globe, circling arrows, an envelope and an "i" badge.
enum class TopBarIcon { Connection, Update, Feedback, Info };
QImage DrawTopBarIcon(TopBarIcon icon, qreal dpr = 1.0);
