#pragma once

#include "eventpump.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>

class QWidget;

// Where the pointer is, what lies under it, and whether the left button or the space
// bar is down. The controls that poll ask this instead of the platform, so tests can
// drive them step by step.
class InputState {
public:
    virtual ~InputState() = default;
    virtual QPoint cursorPos() const = 0; // global, logical pixels
    virtual QWidget *widgetAt(const QPoint &globalPos) const = 0;
    virtual bool leftButtonDown() = 0;
    virtual bool spaceDown() = 0;
    // False when a poll of w could find nothing: the pointer is not over it, or rests
    // there, and no mouse button or space bar is held. A poller may then sleep until a
    // move, a press or a key wakes it.
    virtual bool mayReach(const QWidget *w) const = 0;
};

// The platform's pointer, and the button and key state as the watched widget sees it.
// Qt has no global key state, and a poll 20 times a second misses a quick tap; so a
// press seen on the widget counts as "down" once, for a short while, even if it was
// already released when the poll comes.
class QtInputState final : public QObject, public InputState {
public:
    explicit QtInputState(QWidget *watched);

    QPoint cursorPos() const override;
    QWidget *widgetAt(const QPoint &globalPos) const override;
    bool leftButtonDown() override;
    bool spaceDown() override;
    bool mayReach(const QWidget *w) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool takeLatch(QElapsedTimer &latch);

    QElapsedTimer m_leftPressed;
    QElapsedTimer m_spacePressed;
    bool m_spaceHeld = false;
    // The pointer at the last two polls.
    mutable QPoint m_last{-1, -1};
    mutable QPoint m_before{-2, -2};
};

// Lets pending events run, sleeping until there are some instead of spinning, and
// wakes at least every few tens of milliseconds to look at the state again.
class WaitingEventPump final : public EventPump {
public:
    void processEvents() override;
};
