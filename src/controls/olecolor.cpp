/*
 * Turns an OleColor into a QColor. An RGB value unpacks with red in the low byte, and a system
 * index picks a palette role. The widget overload uses the widget's palette only when it has set
 * some role itself.
 */
#include "olecolor.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

QColor ResolveColor(OleColor value)
{
    return ResolveColor(value, QGuiApplication::palette());
}

QColor ResolveColor(OleColor value, const QWidget *control)
{
    const QPalette &own = control->palette();
    return ResolveColor(value, own.resolveMask() != 0 ? own : QGuiApplication::palette());
}

QColor ResolveColor(OleColor value, const QPalette &pal)
{
    // oleRgb(255, 0, 0) is 0x0000FF and unpacks to red 255, green 0, blue 0.
    if (!(value & SysColorFlag))
        return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
    switch (int(value & ~SysColorFlag)) {
    case COLOR_WINDOW:
        return pal.color(QPalette::Base);
    case COLOR_WINDOWFRAME:
        return QColor(Qt::black);
    case COLOR_BTNFACE:
        return pal.color(QPalette::Button);
    default:
        return pal.color(QPalette::WindowText);
    }
}
