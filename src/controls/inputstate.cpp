#include "inputstate.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace {
// Twice the check box's polling interval: a tap is still seen by the next poll.
constexpr qint64 LatchMs = 100;
constexpr int WakeMs = 30;
} // namespace

QtInputState::QtInputState(QWidget *watched)
    : QObject(watched)
{
    watched->installEventFilter(this);
}

QPoint QtInputState::cursorPos() const
{
    m_before = m_last;
    m_last = QCursor::pos();
    return m_last;
}

QWidget *QtInputState::widgetAt(const QPoint &globalPos) const
{
    return QApplication::widgetAt(globalPos);
}

bool QtInputState::takeLatch(QElapsedTimer &latch)
{
    const bool fresh = latch.isValid() && latch.elapsed() <= LatchMs;
    latch.invalidate();
    return fresh;
}

bool QtInputState::leftButtonDown()
{
    const bool tapped = takeLatch(m_leftPressed);
    return (QGuiApplication::mouseButtons() & Qt::LeftButton) || tapped;
}

bool QtInputState::spaceDown()
{
    const bool tapped = takeLatch(m_spacePressed);
    return m_spaceHeld || tapped;
}

bool QtInputState::mayReach(const QWidget *w) const
{
    auto fresh = [](const QElapsedTimer &latch) {
        return latch.isValid() && latch.elapsed() <= LatchMs;
    };
    // A pointer resting on the box changes nothing until it moves or a button or key is
    // pressed, which wake the poller again.
    const bool moving = w->underMouse() && m_last != m_before;
    return moving || m_spaceHeld || QGuiApplication::mouseButtons() != Qt::NoButton ||
           fresh(m_leftPressed) || fresh(m_spacePressed);
}

bool QtInputState::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_leftPressed.start();
        break;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat()) {
            m_spaceHeld = true;
            m_spacePressed.start();
        }
        break;
    }
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat())
            m_spaceHeld = false;
        break;
    }
    case QEvent::FocusOut:
        // The release now goes to another widget; waiting for it here would never end.
        m_spaceHeld = false;
        m_spacePressed.invalidate();
        break;
    default:
        break;
    }
    return false;
}

void WaitingEventPump::processEvents()
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(WakeMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
