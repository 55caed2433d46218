#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Window places and sizes are kept in twips, 15 to a logical pixel; Qt's device
// independent pixels then keep the layout right on HiDPI screens.
inline constexpr int TwipsPerPixel = 15;

constexpr int twipsToPixels(int twips)
{
    return twips / TwipsPerPixel;
}
// Window places such as 100 twips fall between pixels: take the nearest one.
constexpr int twipsToNearestPixel(double twips)
{
    return int(twips / TwipsPerPixel + (twips < 0 ? -0.5 : 0.5));
}
constexpr int pixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}
constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}
