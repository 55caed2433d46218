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
constexpr int pixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}
constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}
