#pragma once

#include <QRgb>

class MessageBoxes;

// The colour that SetTranslucent2 makes transparent: pure red.
inline constexpr QRgb ColorKeyRgb = 0xFFFF0000;
class QWidget;

// Makes a window uniformly translucent: nTrans is its opacity, 0 invisible to 255
// opaque. A level outside 0 to 255 changes nothing and shows why.
void SetTranslucent(QWidget *ThehWnd, int nTrans, MessageBoxes &messages);

// Makes the pure red (255, 0, 0) pixels of a window fully transparent and lets the
// mouse through them, now and after every resize; every other pixel stays opaque.
// nTrans is checked as above but has no effect, since only the colour key is used.
void SetTranslucent2(QWidget *ThehWnd, int nTrans, MessageBoxes &messages);
