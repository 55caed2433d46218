#pragma once

#include <QPalette>

// The colours of the skinned windows. Every role of every group is set, so nothing is
// taken from the system's palette: a dark or high-contrast desktop changes nothing in
// the skin. The values are Qt's own light palette with the skin's grey window colour.
QPalette SkinPalette();

// The palette with every role of every group set, so that a widget given it takes
// nothing from the window that holds it.
QPalette EveryRoleSet(const QPalette &palette);

// The skin's window colour, &H00E0E0E0.
inline constexpr QRgb SkinWindowGrey = 0xFFE0E0E0;
