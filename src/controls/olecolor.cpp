#include "olecolor.h"

#include <QGuiApplication>
#include <QPalette>

QColor ResolveColor(OleColor value)
{
    if (!(value & SysColorFlag))
        return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
    const QPalette pal = QGuiApplication::palette();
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
