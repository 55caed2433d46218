#pragma once

#include "olecolor.h"

#include <QFont>
#include <QString>
#include <Qt>

class QWidget;

// What a control inherits from the window that holds it: the defaults of its
// persisted font, fore colour and caption.
struct Ambient {
    QFont font;
    OleColor foreColor = 0;
    QString displayName;
};

inline constexpr int COLOR_BTNTEXT = 18;

// The parent's font, the system's button-text colour and the control's object name.
Ambient ambientOf(const QWidget *control);

// Places a control at a position and size given in twips.
void setTwipGeometry(QWidget *control, int left, int top, int width, int height);

// Mouse buttons, modifier keys and key codes as the controls' events report them:
// buttons 1 left, 2 right, 4 middle; shift 1, ctrl 2, alt 4; Windows virtual-key codes.
int eventButton(Qt::MouseButton button);
int eventButtons(Qt::MouseButtons buttons);
int eventShift(Qt::KeyboardModifiers modifiers);
int eventKeyCode(int qtKey);
