#include "dmsxpbutton.h"

#include "accesskey.h"
#include "controlaccessibility.h"
#include "controlhost.h"
#include "inputstate.h"
#include "propertybag.h"
#include "xpbuttonpainter.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>

namespace {
// The leave event normally ends the hover at once; the timer is the safety net for
// what no leave reports, within a few tens of milliseconds, at 20 wake-ups a second.
constexpr int HoverPollMs = 50;
} // namespace

DMSXpButton::DMSXpButton(QWidget *parent)
    : QWidget(parent)
    , m_platformInput(new QtInputState(this))
    , m_input(m_platformInput)
{
    InstallControlAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_hoverTimer.setInterval(HoverPollMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, &DMSXpButton::HoverTimerTick);
}

void DMSXpButton::setInputState(InputState *input)
{
    m_input = input ? input : m_platformInput;
}

void DMSXpButton::setCaption(const QString &caption)
{
    m_caption = caption;
    Redraw(0);
    UpdateAccessKey();
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
}

void DMSXpButton::clickFromKeyboard()
{
    if (!isEnabled())
        return;
    m_lastButton = 1;
    clickAfterRelease();
}

void DMSXpButton::setForeColor(OleColor colour)
{
    m_foreColor = colour;
    Redraw(0);
}

void DMSXpButton::setForeHover(OleColor colour)
{
    m_foreHover = colour;
}

void DMSXpButton::ReadProperties(const PropertyBag &bag)
{
    const Ambient ambient = ambientOf(this);
    bool enabled = Enabled();
    if (const auto v = bag.read(QStringLiteral("Enabled"), true))
        enabled = *v;
    if (const auto v = bag.read(QStringLiteral("Font"), ambient.font))
        setFont(*v);
    if (const auto v = bag.read(QStringLiteral("Caption"), ambient.displayName))
        m_caption = *v;
    if (const auto v = bag.read(QStringLiteral("ForeColor"), ambient.foreColor))
        setForeColor(*v);
    if (const auto v = bag.read(QStringLiteral("ForeHover"), m_foreColor))
        m_foreHover = *v;
    setEnabled(enabled);
    UpdateAccessKey();
    Redraw(0);
}

void DMSXpButton::WriteProperties(PropertyBag &bag) const
{
    const Ambient ambient = ambientOf(this);
    bag.write(QStringLiteral("Enabled"), Enabled(), true);
    bag.write(QStringLiteral("Font"), font(), ambient.font);
    bag.write(QStringLiteral("Caption"), m_caption, ambient.displayName);
    bag.write(QStringLiteral("ForeColor"), m_foreColor);
    // Its default is the fore colour, as on reading, so a save and load gives back
    // exactly the hover colour that was set.
    bag.write(QStringLiteral("ForeHover"), m_foreHover, m_foreColor);
}

void DMSXpButton::Redraw(int Press)
{
    m_press = Press;
    XpButtonLook look;
    look.size = size();
    look.enabled = isEnabled();
    look.pressed = Press == 1 && m_lastButton == 1;
    look.hovered = m_isHovered;
    look.focused = m_hasFocus;
    look.caption = m_caption;
    look.font = font();
    look.foreColor = ResolveColor(m_foreColor, this);
    look.foreHover = ResolveColor(m_foreHover, this);
    look.background = ResolveColor(oleSystem(COLOR_WINDOW), this);
    look.dpr = devicePixelRatioF();
    m_image = paintXpButton(look);
    applyShape();
    update();
}

void DMSXpButton::applyShape()
{
    if (size() == m_shapeSize)
        return;
    m_shapeSize = size();
    if (m_shapeSize.isEmpty())
        clearMask();
    else
        setMask(xpButtonShape(m_shapeSize));
}

bool DMSXpButton::IsPointerOver() const
{
    return m_input->widgetAt(m_input->cursorPos()) == this;
}

void DMSXpButton::HoverTimerTick()
{
    if (IsPointerOver())
        return;
    m_hoverTimer.stop();
    m_isHovered = false;
    m_moveLatch = 0;
    Redraw(0);
    emit MouseOut();
}

void DMSXpButton::UpdateAccessKey()
{
    if (m_shortcutId != 0) {
        releaseShortcut(m_shortcutId);
        m_shortcutId = 0;
    }
    m_accessKey = accessKeyOf(m_caption);
    if (!m_accessKey.isNull())
        m_shortcutId = grabShortcut(QKeySequence::mnemonic(u'&' + QString(m_accessKey)));
}

bool DMSXpButton::event(QEvent *event)
{
    if (event->type() == QEvent::Shortcut &&
        static_cast<QShortcutEvent *>(event)->shortcutId() == m_shortcutId) {
        clickFromKeyboard();
        return true;
    }
    return QWidget::event(event);
}

void DMSXpButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::PaletteChange)
        Redraw(0);
    QWidget::changeEvent(event);
}

void DMSXpButton::paintEvent(QPaintEvent *)
{
    // Moved to a screen of another pixel density: the same look, composed for it.
    if (!m_image.isNull() && m_image.devicePixelRatio() != devicePixelRatioF())
        Redraw(m_press);
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

void DMSXpButton::showEvent(QShowEvent *)
{
    Redraw(0);
    // A button held down elsewhere sends its moves to where it was pressed, never here:
    // those moves are watched for the drag onto this button.
    qApp->installEventFilter(this);
}

void DMSXpButton::hideEvent(QHideEvent *)
{
    qApp->removeEventFilter(this);
}

bool DMSXpButton::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove && watched != this && watched->isWidgetType() &&
        isEnabled()) {
        const auto *move = static_cast<QMouseEvent *>(event);
        const QPointF here = mapFromGlobal(move->globalPosition());
        // Only a drag with the left button held is of interest: its moves over the button
        // and the first one off it. The latch makes a move passed on to parents count once.
        const bool over = rect().contains(here.toPoint());
        if (move->buttons() == Qt::LeftButton && (over || m_dragOver)) {
            m_dragOver = over;
            pointerMoved(1, eventShift(move->modifiers()), here);
            // Off it again: the next drag onto it shows the pressed look again.
            if (!over)
                m_moveLatch = 0;
        }
    }
    return false;
}

void DMSXpButton::resizeEvent(QResizeEvent *)
{
    Redraw(0);
}

void DMSXpButton::focusInEvent(QFocusEvent *)
{
    // The focus ring, not the pressed look: a button that takes the focus (by Tab after
    // an earlier click, say) is not being pressed.
    m_hasFocus = true;
    Redraw(0);
}

void DMSXpButton::focusOutEvent(QFocusEvent *)
{
    m_hasFocus = false;
    Redraw(0);
}

void DMSXpButton::press(int button, int shift, float x, float y)
{
    m_lastButton = button;
    repaint();
    if (button != 2)
        Redraw(1);
    emit MouseDown(button, shift, x, y);
}

void DMSXpButton::clickAfterRelease()
{
    // The released look is on the screen before any handler runs.
    Redraw(0);
    repaint();
    emit Click();
}

void DMSXpButton::mousePressEvent(QMouseEvent *event)
{
    m_inDoubleClick = false;
    press(eventButton(event->button()), eventShift(event->modifiers()),
          float(event->position().x()), float(event->position().y()));
}

void DMSXpButton::mouseDoubleClickEvent(QMouseEvent *)
{
    // Qt reports the second press of a double click only as this event. It is
    // handled as a plain left press; the release after it gives no second Click.
    if (m_lastButton != 1)
        return;
    m_inDoubleClick = true;
    press(1, 0, 0, 0);
}

void DMSXpButton::mouseReleaseEvent(QMouseEvent *event)
{
    Redraw(0);
    repaint();
    emit MouseUp(eventButton(event->button()), eventShift(event->modifiers()),
                 float(event->position().x()), float(event->position().y()));
    const bool secondOfDouble = std::exchange(m_inDoubleClick, false);
    if (!secondOfDouble && m_lastButton == 1 && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        clickAfterRelease();
}

void DMSXpButton::mouseMoveEvent(QMouseEvent *event)
{
    pointerMoved(eventButtons(event->buttons()), eventShift(event->modifiers()), event->position());
}

void DMSXpButton::pointerMoved(int button, int shift, QPointF position)
{
    if (button < 2) {
        const bool over = IsPointerOver();
        if (!over) {
            if (m_moveLatch == 0)
                return;
            Redraw(0);
        } else {
            if (m_moveLatch == 1)
                return;
            m_moveLatch = 1;
            if (button == 0 && !m_isHovered) {
                m_hoverTimer.start();
                m_isHovered = true;
                m_moveLatch = 0;
                Redraw(0);
                emit MouseOver();
            } else if (button == 1) {
                // A drag entering with the left button shows the pressed look.
                m_isHovered = true;
                Redraw(1);
                m_isHovered = false;
            }
        }
    }
    emit MouseMove(button, shift, float(position.x()), float(position.y()));
}

void DMSXpButton::leaveEvent(QEvent *)
{
    // The timer would find out too; this only makes the ring go at once.
    if (m_hoverTimer.isActive())
        HoverTimerTick();
}

void DMSXpButton::keyPressEvent(QKeyEvent *event)
{
    const int code = eventKeyCode(event->key());
    m_lastKeyCode = code;
    switch (code) {
    case 13:
    case 32:
        Redraw(1);
        break;
    case 37:
    case 39:
        focusNextChild();
        break;
    case 38:
    case 40:
        focusPreviousChild();
        break;
    default:
        break;
    }
    emit KeyDown(code, eventShift(event->modifiers()));
    if (!event->text().isEmpty())
        emit KeyPress(event->text().at(0).unicode());
}

void DMSXpButton::keyReleaseEvent(QKeyEvent *event)
{
    // X11 reports a held key as release and press pairs; only the real release counts.
    if (event->isAutoRepeat())
        return;
    const int code = eventKeyCode(event->key());
    if ((code == 32 && m_lastKeyCode == 32) || (code == 13 && m_lastKeyCode == 13)) {
        Redraw(0);
        m_lastButton = 1;
        repaint();
        emit Click();
    }
    emit KeyUp(code, eventShift(event->modifiers()));
}
