/*
 * Provides a QListView over a CheckListModel, drawn by its own delegate and frame. Mouse and keys
 * go to the model, not to Qt's selection: the model keeps which entry is current and which are
 * ticked, and the view only scrolls to the row the model reports through listIndexChanged. The
 * delegate holds a pointer to m_colors, so setColors changes what it paints without replacing it.
 * The widget's own paint events, outside the viewport, draw a fading frame in the viewport
 * margins.
 */
#include "checklistbox.h"

#include "checklistmodel.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// BoxSize is the check box's side in pixels; Margin is the gap before the box, between box and
// text, and after the text.
constexpr int BoxSize = 11;
constexpr int Margin = 4;

class CheckListDelegate final : public QStyledItemDelegate {
public:
    CheckListDelegate(const CheckListColors *colors, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_colors(colors)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // A row is the taller of a text line and the box, plus 4 pixels, so a 16-pixel font gives
        // 20. The width is the view's, so long text is elided instead of scrolled.
        return {option.rect.width(), std::max(option.fontMetrics.height(), BoxSize) + 4};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        p->save();
        // The highlight comes from CurrentRole, not from a selection, since the view has
        // NoSelection.
        if (index.data(CheckListModel::CurrentRole).toBool()) {
            QLinearGradient fade(r.topLeft(), r.topRight());
            fade.setColorAt(0, m_colors->currentStart);
            fade.setColorAt(1, m_colors->currentEnd);
            p->fillRect(r, fade);
        } else {
            p->fillRect(r, m_colors->background);
        }

        // The box is centred in the row: in a 20-pixel row it starts at top + (20 - 11) / 2 = top
        // + 4.
        const QRect box(r.left() + Margin, r.top() + (r.height() - BoxSize) / 2, BoxSize, BoxSize);
        p->setPen(m_colors->checkBox);
        p->setBrush(Qt::white);
        // A one-pixel pen draws one pixel past the rectangle's right and bottom, so shrinking by
        // one keeps the outline within the 11-pixel square.
        p->drawRect(box.adjusted(0, 0, -1, -1));
        if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(m_colors->checkMark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The tick's three points are fixed offsets from the box's corner, all inside its 11
            // pixels.
            const QPointF o = box.topLeft();
            p->drawPolyline(
                QPolygonF{o + QPointF(2.5, 5.5), o + QPointF(4.5, 8), o + QPointF(8.5, 2.5)});
        }

        p->setPen(option.state & QStyle::State_Enabled ? m_colors->text
                                                       : m_colors->text.lighter(130));
        // Text starts Margin after the box and stops Margin short of the right edge. For a row at
        // left 0, box.right() is 4 + 11 - 1 = 14, so the text runs from x = 19 to the width minus
        // 4.
        const QRect textRect = r.adjusted(box.right() + 1 + Margin - r.left(), 0, -Margin, 0);
        const QString text = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight,
                                                           textRect.width());
        p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
        p->restore();
    }

private:
    // Points into the owning CheckListBox's m_colors. The delegate is a child of that box and goes
    // with it.
    const CheckListColors *m_colors;
};

} // namespace

CheckListBox::CheckListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new CheckListModel(this))
{
    setModel(m_model);
    setItemDelegate(new CheckListDelegate(&m_colors, this));
    // Every row has the same height, so ten thousand entries lay out at once.
    setUniformItemSizes(true);
    // Qt's selection and editing are off because the model's ListIndex and tick marks stand for
    // both.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Out-of-range rows are skipped: the model reports -1 for no entry, and 0 after Clear on an
    // empty list.
    connect(m_model, &CheckListModel::listIndexChanged, this, [this](int row) {
        if (row >= 0 && row < m_model->ListCount())
            scrollTo(m_model->index(row));
    });
    applyColors();
}

void CheckListBox::AddItem(const QString &ItemToAdd, int Index)
{
    // WA_ForceDisabled is set only when this widget itself is disabled, so changes still go
    // through while just a parent is disabled.
    if (ownEnabled())
        m_model->AddItem(ItemToAdd, Index);
}

void CheckListBox::RemoveItem(int Index)
{
    if (ownEnabled())
        m_model->RemoveItem(Index);
}

void CheckListBox::Clear()
{
    if (ownEnabled())
        m_model->Clear();
}

int CheckListBox::ListCount() const
{
    return m_model->ListCount();
}

QString CheckListBox::List(int i) const
{
    return m_model->List(i);
}

int CheckListBox::ListIndex() const
{
    return m_model->ListIndex();
}

void CheckListBox::setListIndex(int index)
{
    m_model->setListIndex(index);
}

bool CheckListBox::Selected(int i) const
{
    return m_model->Selected(i);
}

void CheckListBox::setSelected(int i, bool ticked)
{
    m_model->setSelected(i, ticked);
}

void CheckListBox::setColors(const CheckListColors &colors)
{
    m_colors = colors;
    applyColors();
}

void CheckListBox::applyColors()
{
    const int b = m_colors.borderWidth;
    // The viewport is inset by the border width on every side, leaving a ring of the widget itself
    // around it for paintBorder.
    setViewportMargins(b, b, b, b);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, m_colors.background);
    pal.setColor(QPalette::Text, m_colors.text);
    setPalette(pal);
    // Both are updated because the entries are painted in the viewport and the frame in the
    // widget.
    viewport()->update();
    update();
}

bool CheckListBox::event(QEvent *event)
{
    // The widget's own paint events cover only the frame around the viewport, so they are answered
    // here and not passed to QListView.
    if (event->type() == QEvent::Paint) {
        paintBorder();
        return true;
    }
    return QListView::event(event);
}

// The frame fades from the outer colour at the edge to the inner one at the entries.
void CheckListBox::paintBorder()
{
    QPainter p(this);
    const int b = m_colors.borderWidth;
    for (int i = 0; i < b; ++i) {
        // t runs from 0 at the outermost ring to 1 at the innermost; with width 5 the rings get 0,
        // 0.25, 0.5, 0.75 and 1. A one-pixel frame uses the inner colour.
        const qreal t = b > 1 ? qreal(i) / (b - 1) : 1.0;
        const QColor &o = m_colors.borderOuter, &n = m_colors.borderInner;
        const QColor ring = QColor::fromRgbF(o.redF() + (n.redF() - o.redF()) * t,
                                             o.greenF() + (n.greenF() - o.greenF()) * t,
                                             o.blueF() + (n.blueF() - o.blueF()) * t);
        // With the focus the inner rings show it, on an empty list too.
        p.setPen(hasFocus() && i >= b - 2 ? m_colors.focus : ring);
        // Each ring is one pixel further in than the last; the extra -1 keeps the outline inside
        // the widget.
        p.drawRect(rect().adjusted(i, i, -i - 1, -i - 1));
    }
}

void CheckListBox::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    // The frame's focus rings depend on hasFocus, so each focus change repaints the widget.
    update();
}

void CheckListBox::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    update();
}

void CheckListBox::mousePressEvent(QMouseEvent *event)
{
    // The model, not Qt's selection, keeps the current entry; the right button does nothing.
    if (event->button() == Qt::RightButton)
        return;
    // Mouse events reach the view through its viewport, so the position is already in the viewport
    // coordinates indexAt expects. A press below the last entry hits nothing and is dropped.
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (!hit.isValid())
        return;
    setFocus(Qt::MouseFocusReason);
    m_model->clickEntry(hit.row());
    emit Click();
}

void CheckListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click acts as one more press, so a quick double click on a
    // non-current entry makes it current and then toggles it.
    mousePressEvent(event);
}

void CheckListBox::mouseMoveEvent(QMouseEvent *event)
{
    // Moves and releases are swallowed so QListView's drag selection and release handling never
    // run.
    event->accept();
}

void CheckListBox::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void CheckListBox::keyPressEvent(QKeyEvent *event)
{
    const int count = m_model->ListCount();
    const int current = m_model->ListIndex();
    // A page is as many rows as fit in the viewport, at least one: a 200-pixel viewport with
    // 20-pixel rows gives 10. The inner max guards a row height below 1.
    const int page = std::max(1, viewport()->height() / std::max(1, sizeHintForRow(0)));
    int target = -2;
    switch (event->key()) {
    case Qt::Key_Up:
        target = current - 1;
        break;
    case Qt::Key_Down:
        target = current + 1;
        break;
    case Qt::Key_PageUp:
        target = current - page;
        break;
    case Qt::Key_PageDown:
        target = current + page;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count - 1;
        break;
    case Qt::Key_Space:
        // setSelected also makes the toggled entry current, which it already is here.
        if (current >= 0 && current < count)
            m_model->setSelected(current, !m_model->Selected(current));
        return;
    default:
        // Past the item view: its type-ahead search would move the current row behind the
        // model's back. The scroll area ignores the key, so it reaches the window.
        // NOLINTNEXTLINE(bugprone-parent-virtual-call)
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The clamp keeps moves in range: Up at entry 0 stays at 0, and Down with no current entry
    // (-1) goes to 0. On an empty list nothing moves, End included.
    if (count > 0)
        m_model->setListIndex(std::clamp(target, 0, count - 1));
}
