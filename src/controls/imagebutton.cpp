/*
 * Paints a flat push button on top of QAbstractButton, which handles the press, release and
 * keyboard itself; its clicked signal is passed on as Click. The face colour comes from the
 * palette or, with custom colours on, from the resolved back and highlight colours, and a press
 * darkens it again. Left keeps the twips last written next to the pixel position, so a value that
 * is no whole number of pixels reads back unchanged while the button stays where setLeft put it.
 */
#include "imagebutton.h"

#include "twips.h"

#include <QPainter>

namespace {
constexpr int Padding = 4;
} // namespace

ImageButton::ImageButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, &ImageButton::Click);
}

void ImageButton::setUseCustomColors(bool on)
{
    m_useCustomColors = on;
    update();
}

void ImageButton::setBackColor(OleColor colour)
{
    m_backColor = colour;
    update();
}

void ImageButton::setHighlightColor(OleColor colour)
{
    m_highlightColor = colour;
    update();
}

int ImageButton::Left() const
{
    // The stored twips are used only while they still map to the current pixel x; after any other
    // move the value is worked out from pixels, and that may not match what was written.
    if (m_leftTwips && twipsToPixels(*m_leftTwips) == x())
        return *m_leftTwips;
    return pixelsToTwips(x());
}

void ImageButton::setLeft(int twips)
{
    m_leftTwips = twips;
    move(twipsToPixels(twips), y());
}

QSize ImageButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + Padding;
    // Width is the caption, plus the icon and one gap when there is an icon, plus four paddings;
    // with Padding 4, no icon and a 60-pixel caption this gives 76. Height is the taller of text
    // and icon plus 8.
    return {text.width() + iconWidth + 4 * Padding,
            std::max(text.height(), iconSize().height()) + 2 * Padding};
}

void ImageButton::paintEvent(QPaintEvent *)
{
    const QPalette &pal = palette();
    const bool hovered = underMouse() && isEnabled();
    QColor face = m_useCustomColors ? ResolveColor(m_backColor, this) : pal.color(QPalette::Button);
    // Hover and press both switch to the highlight colour (or a slightly darker face), and a press
    // then darkens once more, so a pressed button is darker than a hovered one.
    if (hovered || isDown())
        face = m_useCustomColors ? ResolveColor(m_highlightColor, this) : face.darker(108);
    if (isDown())
        face = face.darker(112);

    QPainter p(this);
    // One pixel smaller so the outline drawn with a one-pixel pen stays inside the widget on the
    // right and bottom.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    p.fillRect(rect(), face);
    p.setPen(hasFocus() ? pal.color(QPalette::Highlight) : face.darker(hovered ? 150 : 125));
    p.drawRect(frame);

    QRect content = rect().adjusted(Padding, 0, -Padding, 0);
    // Shifting the content down one pixel while pressed makes the button look sunk.
    if (isDown())
        content.translate(0, 1);
    if (!icon().isNull()) {
        const QSize is = iconSize();
        const QRect iconRect(content.left(), content.top() + (content.height() - is.height()) / 2,
                             is.width(), is.height());
        icon().paint(&p, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // The caption is then centred only in the space to the right of the icon and its gap.
        content.setLeft(iconRect.right() + 1 + Padding);
    }
    p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(content, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

void ImageButton::enterEvent(QEnterEvent *event)
{
    // The look depends on underMouse, so entering and leaving must repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent *event)
{
    update();
    QAbstractButton::leaveEvent(event);
}
