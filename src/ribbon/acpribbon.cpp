#include "acpribbon.h"

#include "ribbonpaint.h"
#include "twips.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <QtMath>

namespace {

const QString CaptionKey = QStringLiteral("Caption");
const QString PictureKey = QStringLiteral("Picture");

// The twip under the middle of the logical pixel the pointer is in.
QPoint pointerTwips(const QPointF &position)
{
    return QPoint(qFloor(position.x() * TwipsPerPixel) + TwipsPerPixel / 2,
                  qFloor(position.y() * TwipsPerPixel) + TwipsPerPixel / 2);
}

} // namespace

ACPRibbon::ACPRibbon(QWidget *parent)
    : QWidget(parent)
    , m_model(
          new RibbonModel(pixelsToTwips(parent ? parent->width() : 0), devicePixelRatioF(), this))
{
    // Hover looks follow the bare pointer; the background covers every pixel.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(m_model, &RibbonModel::repaintNeeded, this, &ACPRibbon::repaintArea);
    connect(m_model, &RibbonModel::TopButtonClick, this, &ACPRibbon::TopButtonClick);
    watchHolder();
    LayoutFrame();
}

void ACPRibbon::setCaption(const QString &caption)
{
    m_model->storeCaption(caption);
    emit PropertyChanged(CaptionKey);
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
}

void ACPRibbon::LayoutFrame()
{
    if (!m_fitting) {
        m_fitting = true;
        const int widthPixels = m_holder ? m_holder->width() : width();
        resize(widthPixels, twipsToPixels(RibbonModel::ControlHeight));
        m_fitting = false;
    }
    m_model->setControlWidth(pixelsToTwips(width()));
    m_model->LayoutFrame();
}

void ACPRibbon::watchHolder()
{
    if (m_holder == parentWidget())
        return;
    if (m_holder)
        m_holder->removeEventFilter(this);
    m_holder = parentWidget();
    if (m_holder)
        m_holder->installEventFilter(this);
}

bool ACPRibbon::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        QRect area;
        const QString tip = m_model->toolTipAt(pointerTwips(help->pos()), &area);
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this,
                               twipsRect(area.left(), area.top(), area.width(), area.height()));
        }
        return true;
    }
    case QEvent::ParentChange:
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
    if (watched == m_holder && event->type() == QEvent::Resize)
        LayoutFrame();
    return QWidget::eventFilter(watched, event);
}

void ACPRibbon::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    PaintRibbon(painter, m_model->elements(), event->rect());
}

void ACPRibbon::resizeEvent(QResizeEvent *)
{
    if (!m_fitting)
        LayoutFrame();
}

// The model's handlers may call into the program, which may delete this ribbon, so
// nothing of the ribbon is touched after handing an event over.
void ACPRibbon::mouseMoveEvent(QMouseEvent *event)
{
    m_model->pointerMove(pointerTwips(event->position()), event->buttons());
}

void ACPRibbon::mousePressEvent(QMouseEvent *event)
{
    m_model->pointerPress(pointerTwips(event->position()), event->button(), event->buttons(),
                          false);
}

void ACPRibbon::mouseReleaseEvent(QMouseEvent *event)
{
    m_model->pointerRelease(pointerTwips(event->position()), event->button(), event->buttons());
}

void ACPRibbon::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_model->pointerPress(pointerTwips(event->position()), event->button(), event->buttons(), true);
}

void ACPRibbon::repaintArea(const QRegion &pixels)
{
    update(pixels);
}
