#pragma once

#include <QColor>
#include <cstdint>

// A 32-bit colour value: high bit clear, an RGB value with red in the low byte; high
// bit set, a system colour index in the low bits.
using OleColor = std::uint32_t;

inline constexpr OleColor SysColorFlag = 0x80000000u;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_BTNFACE = 15;

constexpr OleColor oleRgb(int r, int g, int b)
{
    return OleColor(r) | (OleColor(g) << 8) | (OleColor(b) << 16);
}
constexpr OleColor oleSystem(int index)
{
    return SysColorFlag | OleColor(index);
}

class QPalette;
class QWidget;

// Turns a system colour reference into the colour of that role in the application's
// palette, or in the given one; any other value passes through as RGB.
QColor ResolveColor(OleColor value);
QColor ResolveColor(OleColor value, const QPalette &palette);
// For a control: the colours its window set (a skinned window sets all of its own), and
// the application's current ones where the window set none.
QColor ResolveColor(OleColor value, const QWidget *control);
