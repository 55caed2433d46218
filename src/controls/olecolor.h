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

// Turns a system colour reference into the platform's current colour for that role;
// any other value passes through as RGB.
QColor ResolveColor(OleColor value);
