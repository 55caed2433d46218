/*
 * Translates between Qt and the controls' own conventions: ambient defaults from the host widget,
 * geometry given in twips, and mouse buttons, modifier keys and key codes as the numbers the
 * controls' events carry. The functions keep no state and do not depend on one another, apart from
 * eventButtons building on eventButton.
 */
#include "controlhost.h"

#include "twips.h"

#include <QApplication>
#include <QWidget>

Ambient ambientOf(const QWidget *control)
{
    const QWidget *host = control->parentWidget();
    // A control with no parent widget takes the application's font.
    return {host ? host->font() : QApplication::font(), oleSystem(COLOR_BTNTEXT),
            control->objectName()};
}

void setTwipGeometry(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(twipsRect(left, top, width, height));
}

int eventButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

int eventButtons(Qt::MouseButtons buttons)
{
    int sum = 0;
    // Buttons add up as bits: left and middle held give 1 + 4 = 5. Any other button adds nothing.
    for (const Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        if (buttons & b)
            sum += eventButton(b);
    return sum;
}

int eventShift(Qt::KeyboardModifiers modifiers)
{
    // Ctrl and Alt held give 2 | 4 = 6; other modifiers are left out.
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

int eventKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    // Shift+Tab also reports the Tab code 9.
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        break;
    }
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey; // Qt's codes for these are their upper-case ASCII, as the virtual keys are
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    // Any other key, such as punctuation or a letter outside A to Z, reports 0.
    return 0;
}
