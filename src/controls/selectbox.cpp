/*
 * A check box that toggles SelectValue by polling instead of reacting to mouse events. While the
 * box is shown, a timer calls tick every 50 ms. Each poll reads the pointer, the left button and
 * the space bar from an InputState and raises MouseMove, MouseDown, Click and MouseUp. While a
 * press is held, the poll pumps events through an EventPump until the release. When mayReach
 * reports that no poll could find anything, the timer stops; an application-wide filter, entering
 * the box or pressing space starts it again. Redraw composes the look into an image, which
 * paintEvent only copies to the screen.
 */
#include "selectbox.h"

#include "controlaccessibility.h"
#include "controlhost.h"
#include "inputstate.h"
#include "propertybag.h"
#include "selectboxpainter.h"
#include "twips.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int PollMs = 50;
} // namespace

SelectBox::SelectBox(QWidget *parent)
    : QFrame(parent)
    , m_platformInput(new QtInputState(this))
    , m_input(m_platformInput)
    , m_waitingPump(std::make_unique<WaitingEventPump>())
    , m_pump(m_waitingPump.get())
{
    InstallControlAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    // Moves over the box arrive as events, to wake a poll that sleeps under a resting pointer.
    setMouseTracking(true);
    setFrameStyle(QFrame::NoFrame);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setInterval(PollMs);
    connect(&m_timer, &QTimer::timeout, this, &SelectBox::tick);
}

SelectBox::~SelectBox() = default;

void SelectBox::setSelectValue(bool value)
{
    // Compared before assign so the accessibility state event goes out only on a real change.
    const bool changed = value != m_selectValue;
    assign(m_selectValue, value);
    if (changed) {
        QAccessible::State checked;
        checked.checked = true;
        QAccessibleStateChangeEvent event(this, checked);
        QAccessible::updateAccessibility(&event);
    }
}

void SelectBox::setCaption(const QString &caption)
{
    assign(m_caption, caption);
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
}

void SelectBox::toggleAsClicked()
{
    // A disabled box neither toggles nor raises Click.
    if (!isEnabled())
        return;
    setSelectValue(!m_selectValue);
    emit Click();
}

void SelectBox::setInputState(InputState *input)
{
    m_input = input ? input : m_platformInput;
}

void SelectBox::setEventPump(EventPump *pump)
{
    m_pump = pump ? pump : m_waitingPump.get();
}

void SelectBox::setBorderStyle(int style)
{
    // Only 0 (none) and 1 (single line) are accepted; any other value leaves the border as it was.
    if (style != 0 && style != 1)
        return;
    setFrameStyle(style == 1 ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
    setLineWidth(1);
    Redraw();
}

void SelectBox::ReadProperties(const PropertyBag &bag)
{
    // A value that cannot be read leaves the property as it was; the rest still load.
    const Ambient ambient = ambientOf(this);
    if (const auto v = bag.read(QStringLiteral("Alignment"), 0))
        setAlignment(*v);
    if (const auto v = bag.read(QStringLiteral("BorderStyle"), 0))
        setBorderStyle(*v);
    if (const auto v = bag.read(QStringLiteral("BoxBorderColor"), OleColor(0)))
        setBoxBorderColor(*v);
    if (const auto v = bag.read(QStringLiteral("BoxBorderWidth"), 2))
        setBoxBorderWidth(*v);
    if (const auto v = bag.read(QStringLiteral("BoxBackgroundColor"), ambient.foreColor))
        setBoxBackgroundColor(*v);
    if (const auto v = bag.read(QStringLiteral("BoxStyle"), 0))
        setBoxStyle(*v);
    if (const auto v = bag.read(QStringLiteral("Caption"), ambient.displayName))
        setCaption(*v);
    if (const auto v = bag.read(QStringLiteral("Enabled"), true))
        setEnabled(*v);
    if (const auto v = bag.read(QStringLiteral("Font"), ambient.font))
        setFont(*v);
    if (const auto v = bag.read(QStringLiteral("ForeColor"), ambient.foreColor))
        setForeColor(*v);
    if (const auto v = bag.read(QStringLiteral("SelectMarkColor"), oleRgb(255, 0, 0)))
        setSelectMarkColor(*v);
    if (const auto v = bag.read(QStringLiteral("SelectValue"), false))
        setSelectValue(*v);
    if (const auto v = bag.read(QStringLiteral("WordWrap"), false))
        setWordWrap(*v);
}

void SelectBox::WriteProperties(PropertyBag &bag) const
{
    // Each default here must equal the one ReadProperties uses, or a property at its default would
    // be left out on write and read back as something else.
    const Ambient ambient = ambientOf(this);
    bag.write(QStringLiteral("Alignment"), m_alignment, 0);
    bag.write(QStringLiteral("BorderStyle"), BorderStyle(), 0);
    bag.write(QStringLiteral("BoxBorderColor"), m_boxBorderColor, OleColor(0));
    bag.write(QStringLiteral("BoxBorderWidth"), m_boxBorderWidth, 2);
    bag.write(QStringLiteral("BoxBackgroundColor"), m_boxBackgroundColor, ambient.foreColor);
    bag.write(QStringLiteral("BoxStyle"), m_boxStyle, 0);
    bag.write(QStringLiteral("Caption"), m_caption, ambient.displayName);
    bag.write(QStringLiteral("Enabled"), Enabled(), true);
    bag.write(QStringLiteral("Font"), font(), ambient.font);
    bag.write(QStringLiteral("ForeColor"), m_foreColor, ambient.foreColor);
    bag.write(QStringLiteral("SelectMarkColor"), m_selectMarkColor, oleRgb(255, 0, 0));
    bag.write(QStringLiteral("SelectValue"), m_selectValue, false);
    bag.write(QStringLiteral("WordWrap"), m_wordWrap, false);
}

void SelectBox::Redraw()
{
    SelectBoxLook look;
    // The contents rectangle excludes the frame, so the image fits inside the border.
    look.size = contentsRect().size();
    look.caption = m_caption;
    look.font = font();
    look.foreColor = ResolveColor(m_foreColor, this);
    look.background = ResolveColor(oleSystem(COLOR_BTNFACE), this);
    look.alignment = m_alignment;
    look.wordWrap = m_wordWrap;
    look.hasFocus = m_hasFocus;
    look.boxStyle = m_boxStyle;
    look.boxBorderColor = ResolveColor(m_boxBorderColor, this);
    look.boxBorderWidth = m_boxBorderWidth;
    look.boxBackgroundColor = ResolveColor(m_boxBackgroundColor, this);
    look.selectMarkColor = ResolveColor(m_selectMarkColor, this);
    look.selectValue = m_selectValue;
    // The ratio is kept with the image so paintEvent can tell when the box moved to another
    // screen.
    look.dpr = devicePixelRatioF();
    m_image = paintSelectBox(look);
    update();
}

void SelectBox::PollPointer()
{
    // Ignoring the mouse and the keyboard while disabled: the box cannot take the
    // focus then, and a disabled control that still toggled would be a trap.
    if (m_polling || !isEnabled())
        return;
    m_polling = true;
    // A signal handler or the nested event loop may destroy the box; m_polling is reset only if
    // the box still exists.
    const QPointer<SelectBox> self(this);
    pollSteps(self);
    if (self)
        m_polling = false;
}

void SelectBox::tick()
{
    PollPointer();
    // When nothing can reach the box, the timer stops until wake restarts it.
    if (!m_input->mayReach(this)) {
        m_timer.stop();
        m_sleeping = true;
    }
}

void SelectBox::wake()
{
    // Only a sleeping poll is restarted, because start on a running timer would reset its
    // interval.
    if (!m_sleeping)
        return;
    m_sleeping = false;
    m_timer.start();
}

bool SelectBox::eventFilter(QObject *watched, QEvent *event)
{
    // A press anywhere may be dragged onto the box and released there.
    if (m_sleeping &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        wake();
    // Asleep under a resting pointer: a move over the box or a key on it wakes the poll.
    if (m_sleeping && watched == this &&
        (event->type() == QEvent::MouseMove || event->type() == QEvent::KeyPress))
        wake();
    return false;
}

void SelectBox::enterEvent(QEnterEvent *event)
{
    wake();
    QFrame::enterEvent(event);
}

void SelectBox::pollSteps(const QPointer<SelectBox> &self)
{
    const QPoint pointer = m_input->cursorPos();
    // The hit test uses the whole widget in global pixels, while the reported coordinates are
    // relative to the contents, in twips.
    if (QRect(mapToGlobal(QPoint(0, 0)), size()).contains(pointer)) {
        const QPoint client = mapFromGlobal(pointer) - contentsRect().topLeft();
        const auto x = float(pixelsToTwips(client.x()));
        const auto y = float(pixelsToTwips(client.y()));
        emit MouseMove(x, y);
        if (!self)
            return;
        if (m_input->leftButtonDown()) {
            setFocus(Qt::MouseFocusReason);
            emit MouseDown(x, y);
            // False means the box was destroyed while waiting, so nothing more may touch it.
            if (!self || !waitUntilUp(&InputState::leftButtonDown, self))
                return;
            // Toggle and Click come after the release, wherever the pointer is by then; the
            // coordinates are those of the press.
            setSelectValue(!m_selectValue);
            emit Click();
            if (!self)
                return;
            emit MouseUp(x, y);
            if (!self)
                return;
        }
    }
    // Space works only with the focus and toggles without raising Click.
    if (m_hasFocus && m_input->spaceDown()) {
        if (!waitUntilUp(&InputState::spaceDown, self))
            return;
        setSelectValue(!m_selectValue);
    }
}

bool SelectBox::waitUntilUp(bool (InputState::*isDown)(), const QPointer<SelectBox> &self)
{
    // isDown is asked again on each pass; with QtInputState a tap's latch is used up by the first
    // call, so a quick tap ends the loop on the next pass.
    while ((m_input->*isDown)()) {
        m_pump->processEvents();
        if (!self)
            return false;
    }
    return true;
}

void SelectBox::changeEvent(QEvent *event)
{
    // The composed image bakes in the font and colours, so it is rebuilt when they change.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        Redraw();
    QFrame::changeEvent(event);
}

void SelectBox::paintEvent(QPaintEvent *event)
{
    // Rebuilt before drawing when the screen's pixel ratio no longer matches the image.
    if (!m_image.isNull() && m_image.devicePixelRatio() != devicePixelRatioF())
        Redraw();
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawImage(contentsRect().topLeft(), m_image);
}

void SelectBox::showEvent(QShowEvent *)
{
    // Showing starts the poll awake and begins watching presses anywhere in the application.
    m_sleeping = false;
    m_timer.start();
    qApp->installEventFilter(this);
}

// A hidden box must not toggle when the pointer crosses the place it had.
void SelectBox::hideEvent(QHideEvent *)
{
    // Clearing m_sleeping makes wake do nothing while hidden, so no event can restart the timer.
    m_timer.stop();
    m_sleeping = false;
    qApp->removeEventFilter(this);
}

void SelectBox::resizeEvent(QResizeEvent *)
{
    Redraw();
}

void SelectBox::focusInEvent(QFocusEvent *)
{
    m_hasFocus = true;
    Redraw();
}

void SelectBox::focusOutEvent(QFocusEvent *)
{
    m_hasFocus = false;
    Redraw();
}

// The press belongs to the box even though the poll, not this event, toggles it.
void SelectBox::mousePressEvent(QMouseEvent *event)
{
    // Accepting keeps the press from going on to the parent.
    event->accept();
}

void SelectBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        // Space wakes a sleeping poll, which then sees it through spaceDown and toggles on
        // release.
        wake();
        event->accept();
    } else
        QFrame::keyPressEvent(event);
}

void SelectBox::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space)
        event->accept();
    else
        QFrame::keyReleaseEvent(event);
}
