#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

class QPainter;

// Everything the check box's image depends on, with colours already resolved.
struct SelectBoxLook {
    QSize size;
    QString caption;
    QFont font;
    QColor foreColor = Qt::black;
    QColor background = Qt::lightGray;
    int alignment = 0; // 0 left, 1 centred, 2 right
    bool wordWrap = false;
    bool hasFocus = false;
    int boxStyle = 0; // 0 circle, 1 square, 2 diamond, anything else none
    QColor boxBorderColor = Qt::black;
    int boxBorderWidth = 2;
    QColor boxBackgroundColor = Qt::white;
    QColor selectMarkColor = Qt::red;
    bool selectValue = false;
    qreal dpr = 1.0; // screen pixels per logical pixel: everything is drawn at that density
};

// The caption starts at this column, whatever the box style.
inline constexpr int SelectBoxCaptionLeft = 20;

QImage paintSelectBox(const SelectBoxLook &look);

// The box (and, when checked, its mark) in the control's top-left corner.
void DrawBoxShape(QPainter &painter, const SelectBoxLook &look);
// The tick; its long stroke runs out of the box at the upper right.
void DrawSelectMark(QPainter &painter, const SelectBoxLook &look);
