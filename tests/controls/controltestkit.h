#pragma once

#include "eventpump.h"
#include "inputstate.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <functional>

// Pointer and key state as a test sets it.
class FakeInput final : public InputState {
public:
    QPoint pos;
    QWidget *under = nullptr;
    bool left = false;
    bool space = false;

    QPoint cursorPos() const override { return pos; }
    QWidget *widgetAt(const QPoint &) const override { return under; }
    bool leftButtonDown() override { return left; }
    bool spaceDown() override { return space; }
    bool mayReach(const QWidget *) const override { return true; }
};

// Runs a chosen step each time a handler lets events run; call counts from 1.
class FakePump final : public EventPump {
public:
    std::function<void(int call)> step;
    int calls = 0;
    void processEvents() override
    {
        ++calls;
        if (step)
            step(calls);
        if (calls > 1000)
            qFatal("a wait loop did not end");
    }
};

inline QColor pixelAt(const QImage &image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

// The bounding box of every pixel that differs from the background.
inline QRect inkBounds(const QImage &image, QColor background, QRect area = {})
{
    if (area.isNull())
        area = image.rect();
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)) != background)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

inline int countColour(const QImage &image, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += QColor(image.pixel(x, y)) == colour;
    return n;
}
