/*
 * Draws and drives the ribbon by handing layout, hit testing, tool tips and pointer handling to
 * its RibbonModel, converting between logical pixels and twips at each boundary. The model reports
 * changed areas through repaintNeeded; repaintArea widens them into m_stale, and paintEvent
 * repaints only those parts of a cached image before drawing the whole image. The height is fixed,
 * and the width follows the parent widget, which is watched through an event filter that is moved
 * on each parent change. Keyboard shortcuts for tabs, top-bar buttons and window buttons are made
 * lazily, and their key sequences are written into the model's tool tips.
 */
#include "acpribbon.h"

#include "ribbonaccessibility.h"
#include "ribbonpaint.h"
#include "twips.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QShortcut>
#include <QToolTip>
#include <QWindow>
#include <QtMath>

#include <utility>

namespace {

// The keys under which the properties are persisted and named in PropertyChanged.
const QString CaptionKey = QStringLiteral("Caption");
const QString PictureKey = QStringLiteral("Picture");

// The twip under the middle of the logical pixel the pointer is in.
QPoint pointerTwips(const QPointF &position)
{
    // Scales to twips, rounds down and adds half a pixel's twips; if TwipsPerPixel is 15, x 2.0
    // gives 30 + 7 = 37.
    return QPoint(qFloor(position.x() * TwipsPerPixel) + TwipsPerPixel / 2,
                  qFloor(position.y() * TwipsPerPixel) + TwipsPerPixel / 2);
}

} // namespace

// The model starts from the parent's width in twips, or 0 without a parent, and the current device
// pixel ratio.
ACPRibbon::ACPRibbon(QWidget *parent)
    : QWidget(parent)
    , m_model(
          new RibbonModel(pixelsToTwips(parent ? parent->width() : 0), devicePixelRatioF(), this))
{
    // Hover looks follow the bare pointer; the background covers every pixel.
    setMouseTracking(true);
    // Qt does not erase before painting, so paintEvent must cover every pixel, which drawing the
    // whole cached image does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The factory is installed before any accessible interface for this ribbon can be asked for.
    InstallRibbonAccessibility();
    // A stop of the Tab key, like a tab bar, but a click does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    // Changed areas from the model collect in m_stale until the next paint.
    connect(m_model, &RibbonModel::repaintNeeded, this, &ACPRibbon::repaintArea);
    connect(m_model, &RibbonModel::TopButtonClick, this, &ACPRibbon::TopButtonClick);
    connect(m_model, &RibbonModel::currentTabChanged, this, &ACPRibbon::onCurrentTabChanged);
    // Each shortcut has window context, so it works while the ribbon's window is active, not only
    // while the ribbon has the focus.
    const auto cycle = [this](const QList<QKeySequence> &keys, int step) {
        auto *shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] { cycleTab(step); });
    };
    cycle({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    // Backtab is listed too, because Qt often reports Shift+Tab as Key_Backtab.
    cycle({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
           QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
          -1);
    // The holder is watched first so that LayoutFrame reads its width.
    watchHolder();
    LayoutFrame();
}

void ACPRibbon::cycleTab(int step)
{
    const int count = TabCount();
    if (count <= 0)
        return;
    // With no current tab (-1), cycling counts from tab 0.
    const int current = std::max(currentTabIndex(), 0);
    // The double modulo keeps negative steps in range: count 3, current 0, step -1 gives (-1 % 3 +
    // 3) % 3 = 2.
    selectTab(((current + step) % count + count) % count);
}

void ACPRibbon::updateTabShortcuts()
{
    // Alt+1 to Alt+9 for the first nine tabs, however many there are.
    while (m_tabShortcuts.size() < std::min(TabCount(), 9)) {
        // The index is the number made so far, so the shortcut for Alt+1 selects tab 0; Qt's Key_1
        // to Key_9 codes run in order.
        const int index = int(m_tabShortcuts.size());
        auto *shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + index)), this,
                                       nullptr, nullptr, Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, index] { selectTab(index); });
        m_tabShortcuts.append(shortcut);
    }
}

void ACPRibbon::setTopButtonShortcut(int index, const QKeySequence &keys)
{
    // An index outside the top-bar buttons is ignored.
    if (index < 0 || index >= TopCount())
        return;
    // A reference into the map, so a new shortcut is stored under this index.
    QShortcut *&shortcut = m_topShortcuts[index];
    if (!shortcut) {
        shortcut = new QShortcut(this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, index] { pressTopButton(index); });
    }
    // setKey replaces the earlier sequence, so a second call rebinds rather than adds.
    shortcut->setKey(keys);
    // The tip reads as the caption followed by the keys in brackets, in the platform's own key
    // names.
    m_model->setToolTip(RibbonElementId::TBMouse, index,
                        tr("%1 (%2)").arg(TopCaptions()[std::size_t(index)],
                                          keys.toString(QKeySequence::NativeText)));
}

QKeySequence ACPRibbon::topButtonShortcut(int index) const
{
    // value() yields null for an unset index without inserting one.
    const QShortcut *shortcut = m_topShortcuts.value(index);
    return shortcut ? shortcut->key() : QKeySequence();
}

QString ACPRibbon::windowButtonName(bool close) const
{
    return close ? tr("Close") : tr("Minimise");
}

void ACPRibbon::setWindowButtonShortcuts(const QKeySequence &minimise, const QKeySequence &close)
{
    using Id = RibbonElementId;
    // Both the off and the on element get the same tip, so it shows whichever look is drawn.
    const auto set = [this](const QKeySequence &keys, bool closing, Id off, Id on) {
        // A reference to the member, so a shortcut made here is kept for later calls.
        QShortcut *&shortcut = closing ? m_closeShortcut : m_minimiseShortcut;
        if (!shortcut) {
            shortcut = new QShortcut(this);
            shortcut->setContext(Qt::WindowShortcut);
            if (closing)
                connect(shortcut, &QShortcut::activated, this, &ACPRibbon::pressClose);
            else
                connect(shortcut, &QShortcut::activated, this, &ACPRibbon::pressMinimise);
        }
        shortcut->setKey(keys);
        const QString tip =
            tr("%1 (%2)").arg(windowButtonName(closing), keys.toString(QKeySequence::NativeText));
        m_model->setToolTip(off, 0, tip);
        m_model->setToolTip(on, 0, tip);
    };
    set(minimise, false, Id::Minoff, Id::Minon);
    set(close, true, Id::Endoff, Id::Endon);
}

QKeySequence ACPRibbon::windowButtonShortcut(bool close) const
{
    const QShortcut *shortcut = close ? m_closeShortcut : m_minimiseShortcut;
    return shortcut ? shortcut->key() : QKeySequence();
}

void ACPRibbon::onCurrentTabChanged(int index)
{
    // With the focus, the whole ribbon is repainted because the focus ring moves from the old tab
    // to the new one.
    if (hasFocus())
        update();
    // exchange records the new tab and hands over the old one, so its selection can be reported as
    // changed too.
    NotifyCurrentTab(this, std::exchange(m_shownTab, index), index);
    emit currentTabChanged(index);
}

QRect ACPRibbon::currentTabPixels() const
{
    const int i = currentTabIndex();
    // No current tab gives an empty rect, which paintEvent and the focus handlers treat as nothing
    // to mark.
    if (i < 0)
        return {};
    const QRect tab = m_model->elements().placeOf(RibbonElementId::TabMouse, i);
    return twipsRect(tab.left(), tab.top(), tab.width(), tab.height());
}

void ACPRibbon::setCaption(const QString &caption)
{
    m_model->storeCaption(caption);
    emit PropertyChanged(CaptionKey);
    // A new caption can change where the title is placed.
    LayoutFrame();
}

void ACPRibbon::setPicture(const QImage &picture)
{
    m_model->setPicture(picture);
    emit PropertyChanged(PictureKey);
}

QVariantMap ACPRibbon::WriteProperties() const
{
    QVariantMap bag;
    // An empty caption and a null picture are the defaults and are left out of the bag.
    if (!Caption().isEmpty())
        bag.insert(CaptionKey, Caption());
    if (!Picture().isNull())
        bag.insert(PictureKey, Picture());
    return bag;
}

void ACPRibbon::ReadProperties(const QVariantMap &bag)
{
    // A value of the wrong kind reads as the default rather than failing the load.
    m_model->storeCaption(bag.value(CaptionKey).toString());
    setPicture(bag.value(PictureKey).value<QImage>());
    // The title is placed at once, as the resize after loading would place it.
    LayoutFrame();
}

void ACPRibbon::Refresh()
{
    LayoutFrame();
    m_model->LayoutTabs();
    m_model->LayoutCategories();
    // Resynced so the next tab change reports the right previous tab.
    m_shownTab = currentTabIndex();
}

void ACPRibbon::LayoutFrame()
{
    // m_fitting stops the resize below from re-entering through resizeEvent.
    if (!m_fitting) {
        m_fitting = true;
        const int widthPixels = m_holder ? m_holder->width() : width();
        resize(widthPixels, twipsToPixels(RibbonModel::ControlHeight));
        m_fitting = false;
    }
    // The model's width comes from the size the widget has after the resize.
    m_model->setControlWidth(pixelsToTwips(width()));
    m_model->LayoutFrame();
}

void ACPRibbon::watchHolder()
{
    // An unchanged parent needs no new filter.
    if (m_holder == parentWidget())
        return;
    // The old holder's resizes stop driving the layout; m_holder is a QPointer, so a deleted
    // holder reads as null here.
    if (m_holder)
        m_holder->removeEventFilter(this);
    m_holder = parentWidget();
    if (m_holder)
        m_holder->installEventFilter(this);
}

bool ACPRibbon::event(QEvent *event)
{
    switch (event->type()) {
    // The model gives the tip for the pointer's twip and its area in twips; passing that area lets
    // Qt hide the tip once the pointer leaves it.
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        QRect area;
        const QString tip = m_model->toolTipAt(pointerTwips(help->pos()), &area);
        if (tip.isEmpty()) {
            QToolTip::hideText();
            // The event is still reported as handled, so the base class does not show a tip of its
            // own.
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this,
                               twipsRect(area.left(), area.top(), area.width(), area.height()));
        }
        return true;
    }
    case QEvent::ParentChange:
        // A new parent brings a new width to follow.
        watchHolder();
        LayoutFrame();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool ACPRibbon::eventFilter(QObject *watched, QEvent *event)
{
    // Only the holder's resizes matter; the event is passed on, not consumed.
    if (watched == m_holder && event->type() == QEvent::Resize)
        LayoutFrame();
    return QWidget::eventFilter(watched, event);
}

void ACPRibbon::refreshImage()
{
    const qreal dpr = devicePixelRatioF();
    // Physical size rounds up, so a width of 101 at scale 1.25 needs 127 image pixels.
    const QSize pixels(qCeil(width() * dpr), qCeil(height() * dpr));
    // A new size or scale needs a whole render, which also makes any stale part moot.
    if (m_image.size() != pixels || m_image.devicePixelRatio() != dpr) {
        m_image = RenderRibbon(m_model->elements(), size(), dpr);
        m_stale = QRegion();
        return;
    }
    if (m_stale.isEmpty())
        return;
    // Every pixel of the stale part is painted afresh, so a pixel that the scale puts
    // half in it comes out as in a whole render, and nothing of an old look remains.
    QPainter painter(&m_image);
    painter.setClipRegion(m_stale);
    const QRect bounds = m_stale.boundingRect();
    // The clip limits both the fill and the paint to the stale region within its bounds.
    painter.fillRect(bounds, Qt::black);
    PaintRibbon(painter, m_model->elements(), bounds);
    m_stale = QRegion();
}

void ACPRibbon::paintEvent(QPaintEvent *)
{
    refreshImage();
    QPainter painter(this);
    // The image covers the widget, keeping the opaque-paint promise.
    painter.drawImage(QPointF(0, 0), m_image);
    const QRect tab = currentTabPixels();
    if (hasFocus() && !tab.isEmpty()) {
        // The focus mark: a dotted ring inside the current tab.
        painter.setPen(QPen(QColor(0x24, 0x30, 0x42), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // The ring sits 3 pixels in from the left, top and bottom edges and 4 from the right.
        painter.drawRect(tab.adjusted(3, 3, -4, -3));
    }
}

void ACPRibbon::keyPressEvent(QKeyEvent *event)
{
    const int count = TabCount();
    const int current = currentTabIndex();
    switch (event->key()) {
    case Qt::Key_Left:
        // Unlike cycleTab, the arrow keys stop at the first and last tab.
        if (current > 0)
            selectTab(current - 1);
        break;
    case Qt::Key_Right:
        if (current + 1 < count)
            selectTab(current + 1);
        break;
    case Qt::Key_Home:
        selectTab(0);
        break;
    case Qt::Key_End:
        selectTab(count - 1);
        break;
    default:
        // Other keys go to the base class, which passes them up to the parent.
        QWidget::keyPressEvent(event);
        break;
    }
}

void ACPRibbon::focusInEvent(QFocusEvent *event)
{
    // Only the current tab changes look, by gaining or losing the focus ring.
    update(currentTabPixels());
    QWidget::focusInEvent(event);
    // Assistive technology is told which tab holds the focus.
    NotifyRibbonFocus(this);
}

void ACPRibbon::focusOutEvent(QFocusEvent *event)
{
    update(currentTabPixels());
    QWidget::focusOutEvent(event);
}

void ACPRibbon::resizeEvent(QResizeEvent *)
{
    // Resizes that LayoutFrame makes itself are already laid out.
    if (!m_fitting)
        LayoutFrame();
}

// The model's handlers may call into the program, which may delete this ribbon, so
// nothing of the ribbon is touched after handing an event over.
void ACPRibbon::mouseMoveEvent(QMouseEvent *event)
{
    // The painted title bar moves the whole window, as a window manager's title bar does;
    // asked once the held button has moved a little, so that a click stays a click.
    if (m_titlePress && event->buttons() == Qt::LeftButton &&
        (event->position() - *m_titlePress).manhattanLength() >=
            QApplication::startDragDistance()) {
        // Copied before the reset, which ends the pending move so that later moves go to the
        // model.
        const QPointF from = *m_titlePress;
        m_titlePress.reset();
        QWidget *holder = window();
        // Without a window handle, or when the window system refuses, the window moves once by the
        // distance dragged so far.
        if (!holder->windowHandle() || !holder->windowHandle()->startSystemMove())
            holder->move(holder->pos() + (event->position() - from).toPoint());
        return;
    }
    // A move that starts a title drag returns above and never reaches the model.
    m_model->pointerMove(pointerTwips(event->position()), event->buttons());
}

bool ACPRibbon::onTitleBar(QPointF position) const
{
    const QPoint twips = pointerTwips(position);
    const RibbonElement *hit = m_model->elements().hitTest(twips);
    if (!hit)
        return false;
    switch (hit->id) {
    case RibbonElementId::Barra:
    case RibbonElementId::Titulo:
    case RibbonElementId::Titulo2:
        return true;
    case RibbonElementId::Barra2:
    case RibbonElementId::BarraLeft:
    case RibbonElementId::BarraRight:
        // These bar parts count as title bar only above the height of Barra.
        return twips.y() < m_model->elements().height(RibbonElementId::Barra, 0);
    default:
        return false;
    }
}

void ACPRibbon::mousePressEvent(QMouseEvent *event)
{
    // Any press first drops a pending title move, so a press elsewhere or with another button
    // cannot start one.
    m_titlePress.reset();
    if (event->button() == Qt::LeftButton && onTitleBar(event->position()))
        m_titlePress = event->position();
    // false marks a single press, not a double click.
    m_model->pointerPress(pointerTwips(event->position()), event->button(), event->buttons(),
                          false);
}

void ACPRibbon::mouseReleaseEvent(QMouseEvent *event)
{
    m_titlePress.reset();
    m_model->pointerRelease(pointerTwips(event->position()), event->button(), event->buttons());
}

void ACPRibbon::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click never records a title press, so it cannot start a window move.
    m_model->pointerPress(pointerTwips(event->position()), event->button(), event->buttons(), true);
}

void ACPRibbon::repaintArea(const QRegion &pixels)
{
    // One pixel more all round: at a fractional scale the screen's pixels at the edge of
    // the area lie partly outside it.
    QRegion wider;
    // A rect at (10,10) sized 20×5 becomes (9,9) sized 22×7.
    for (const QRect &r : pixels)
        wider += r.adjusted(-1, -1, 1, 1);
    // Clipped to the widget so no area outside the image is marked stale.
    wider &= rect();
    m_stale += wider;
    update(wider);
}
