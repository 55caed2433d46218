/*
 * Composes an XP-style push button one pixel at a time at its logical size, enlarges it to the
 * screen's density, and only then draws the caption, so the face keeps hard pixels while the text
 * gets full resolution. paintXpButton picks the face from enabled and pressed. The hover or focus
 * ring goes only on the unpressed face, and the dark border on every enabled one. Gradient steps a
 * colour row by row until it settles, and xpButtonShape gives the matching region.
 */
#include "xpbuttonpainter.h"

#include "pixelcanvas.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

// A colour that is painted, then stepped while its blue component stays at or above
// a threshold; once the condition fails the colour settles.
class Gradient final {
public:
    constexpr Gradient(int r, int g, int b, int dr, int dg, int db, int minBlue)
        : m_r(r)
        , m_g(g)
        , m_b(b)
        , m_dr(dr)
        , m_dg(dg)
        , m_db(db)
        , m_minBlue(minBlue)
    {
    }
    QRgb colour() const { return qRgb(m_r, m_g, m_b); }
    void advance()
    {
        // The test comes before each step, so the step that takes blue below the threshold still
        // happens and the colour stays there after it. 255, 255, 253 stepping by -1 with threshold
        // 230 settles after 24 steps at 231, 231, 229, which covers row 27 onwards.
        if (m_b < m_minBlue)
            return;
        m_r += m_dr;
        m_g += m_dg;
        m_b += m_db;
    }

private:
    int m_r, m_g, m_b;
    int m_dr, m_dg, m_db;
    int m_minBlue;
};

void paintNormalFace(PixelCanvas &c, QRgb background)
{
    const int w = c.width(), h = c.height();
    c.fill(background);
    Gradient face(255, 255, 253, -1, -1, -1, 230);
    for (int y = 3; y <= h - 3; ++y) {
        c.row(y, 0, w - 2, face.colour());
        face.advance();
    }
    // These bottom shades overwrite what the loop painted on rows h - 4 and h - 3, so they must
    // come after it.
    c.row(h - 2, 0, w - 2, qRgb(214, 208, 197));
    c.row(h - 3, 0, w - 2, qRgb(226, 223, 214));
    c.row(h - 4, 0, w - 2, qRgb(236, 235, 230));
}

void paintPressedFace(PixelCanvas &c, QRgb background)
{
    const int w = c.width(), h = c.height();
    c.fill(background);
    // Bands four rows high, centred on rows 3, 7, 11, ..., tile the face.
    Gradient face(239, 238, 231, -1, -1, -1, 218);
    // Blue starts at 231 with threshold 218, so after 14 bands the colour settles at 225, 224,
    // 217.
    for (int y = 3; y <= h - 2; y += 4) {
        c.block(0, y - 2, w - 2, y + 1, face.colour());
        face.advance();
    }
    c.row(1, 0, w - 2, qRgb(209, 204, 192));
    c.row(2, 0, w - 2, qRgb(220, 216, 207));
    c.row(h - 3, 0, w - 2, qRgb(234, 233, 227));
    c.row(h - 2, 0, w - 2, qRgb(242, 241, 238));
}

void paintHoverRing(PixelCanvas &c)
{
    const int w = c.width(), h = c.height();
    c.row(1, 2, w - 3, qRgb(255, 240, 207));
    c.row(2, 1, w - 2, qRgb(253, 216, 137));
    // Blue falls by 7 from 154, so the outer columns settle after 16 steps at 238, 175, 42; the
    // inner gradient settles after 9 steps at 243, 174, 49.
    Gradient outer(254, 223, 154, -1, -3, -7, 49);
    for (int y = 2; y <= h - 3; ++y) {
        c.pixel(1, y, outer.colour());
        c.pixel(w - 2, y, outer.colour());
        outer.advance();
    }
    Gradient inner(252, 210, 121, -1, -4, -8, 57);
    for (int y = 3; y <= h - 3; ++y) {
        c.pixel(2, y, inner.colour());
        c.pixel(w - 3, y, inner.colour());
        inner.advance();
    }
    // The bottom inner row takes the inner gradient as the loop left it: one step past the last
    // side row, unless it had settled.
    c.row(h - 3, 3, w - 2, inner.colour());
    c.row(h - 2, 2, w - 3, qRgb(229, 151, 0));
}

void paintFocusRing(PixelCanvas &c)
{
    const int w = c.width(), h = c.height();
    c.row(1, 2, w - 3, qRgb(206, 231, 251));
    c.row(2, 1, w - 2, qRgb(188, 212, 246));
    // Two-pixel strokes centred on columns 2 and w - 2, each covering its row and the next.
    Gradient sides(186, 211, 246, -4, -3, -1, 228);
    for (int y = 3; y <= h - 4; ++y) {
        c.block(1, y, 2, y + 1, sides.colour());
        c.block(w - 3, y, w - 2, y + 1, sides.colour());
        sides.advance();
    }
    // The bottom row continues the sides' gradient where the loop left it. For a tall button that
    // is the settled 110, 154, 227, reached after 19 steps.
    c.row(h - 3, 1, w - 3, sides.colour());
    const QRgb corner = qRgb(77, 125, 193);
    c.pixel(2, h - 2, corner);
    c.row(h - 2, 3, w - 4, qRgb(97, 125, 229));
    c.pixel(w - 3, h - 2, corner);
}

void paintBorder(PixelCanvas &c)
{
    const int w = c.width(), h = c.height();
    c.frame(qRgb(0, 60, 116));
    // The pixels flanking each corner take a lighter shade, and the pixel diagonally inside each
    // corner takes a middle one. The corner pixels themselves lie outside xpButtonShape.
    const QRgb beside = qRgb(122, 149, 168);
    c.pixel(0, 1, beside);
    c.pixel(1, 0, beside);
    c.pixel(w - 2, 0, beside);
    c.pixel(w - 1, 1, beside);
    c.pixel(0, h - 2, beside);
    c.pixel(1, h - 1, beside);
    c.pixel(w - 1, h - 2, beside);
    c.pixel(w - 2, h - 1, beside);
    const QRgb inside = qRgb(37, 87, 131);
    c.pixel(1, 1, inside);
    c.pixel(w - 2, 1, inside);
    c.pixel(1, h - 2, inside);
    c.pixel(w - 2, h - 2, inside);
}

// The disabled face uses its own fill and frame instead of face, rings and border, and softens
// each corner with two lighter shades.
void paintDisabledFace(PixelCanvas &c)
{
    const int w = c.width(), h = c.height();
    c.fill(qRgb(245, 244, 234));
    c.frame(qRgb(201, 199, 186));
    const QRgb near = qRgb(216, 213, 199);
    for (const auto &[x, y] : {std::pair{0, 1},
                               {1, 1},
                               {1, 0},
                               {w - 2, 0},
                               {w - 2, 1},
                               {w - 1, 1},
                               {0, h - 2},
                               {1, h - 2},
                               {1, h - 1},
                               {w - 1, h - 2},
                               {w - 2, h - 2},
                               {w - 2, h - 1}})
        c.pixel(x, y, near);
    const QRgb further = qRgb(234, 233, 222);
    for (const auto &[x, y] : {std::pair{1, 2},
                               {2, 1},
                               {w - 3, 1},
                               {w - 2, 2},
                               {1, h - 3},
                               {2, h - 2},
                               {w - 2, h - 3},
                               {w - 3, h - 2}})
        c.pixel(x, y, further);
}

void paintCaption(QImage &image, const XpButtonLook &look)
{
    const int w = look.size.width(), h = look.size.height();
    QColor colour = look.foreColor;
    // The disabled grey wins over hover, and pressing leaves the colour unchanged.
    if (!look.enabled)
        colour = QColor(161, 161, 146);
    else if (look.hovered)
        colour = look.foreHover;

    QPainter p(&image);
    p.setFont(look.font);
    p.setPen(colour);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;
    // Measured in a rectangle 65536 high, so wrapping depends only on the width.
    const int textHeight = p.boundingRect(QRect(0, 0, w, 1 << 16), flags, look.caption).height();
    // std::lrint rounds a half to the even neighbour.
    const int top = int(std::lrint(h / 2.0 - textHeight / 2.0));
    // Top and bottom are rounded separately: with h 23 and text 14 high, 4.5 goes to 4 and 18.5 to
    // 18, so the text gets rows 4 to 17.
    const int bottom = int(std::lrint(h / 2.0 + textHeight / 2.0));
    p.drawText(QRect(0, top, w, bottom - top), flags, look.caption);
}

} // namespace

QImage paintXpButton(const XpButtonLook &look)
{
    if (look.size.isEmpty())
        return {};
    QImage image(look.size, QImage::Format_RGB32);
    // Point sizes are meant at 96 dots per inch, whatever the image's default.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    PixelCanvas canvas(image);
    const QRgb background = look.background.rgb();
    if (look.enabled) {
        if (look.pressed) {
            paintPressedFace(canvas, background);
        } else {
            paintNormalFace(canvas, background);
            if (look.hovered)
                paintHoverRing(canvas);
            else if (look.focused)
                paintFocusRing(canvas);
        }
        paintBorder(canvas);
    } else {
        paintDisabledFace(canvas);
    }
    if (look.dpr != 1.0) {
        // The face enlarged to the screen pixels the button gets (its size scaled and
        // rounded, as the platform places widgets), so the frame's last column and row show;
        // a last part pixel, if any, repeats them.
        const QSize shown(qRound(look.size.width() * look.dpr),
                          qRound(look.size.height() * look.dpr));
        // Where rounding falls below the ceiling, the two sizes differ by one. Width 73 at 1.25 is
        // 91.25, so shown is 91 and cover is 92, and column 91 repeats column 90.
        const QSize cover(qCeil(look.size.width() * look.dpr),
                          qCeil(look.size.height() * look.dpr));
        // Fast transformation copies without blending, so each screen pixel takes the colour of
        // one face pixel.
        const QImage face = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        image = QImage(cover, QImage::Format_RGB32);
        for (int y = 0; y < cover.height(); ++y) {
            const auto *from =
                reinterpret_cast<const QRgb *>(face.constScanLine(std::min(y, shown.height() - 1)));
            auto *to = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < cover.width(); ++x)
                to[x] = from[std::min(x, shown.width() - 1)];
        }
        // The new image carries none of the first one's settings, so the ratio and density are set
        // again for the caption's painter.
        image.setDevicePixelRatio(look.dpr);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
    }
    // Drawn last, over the enlarged face, in logical coordinates through the image's pixel ratio.
    paintCaption(image, look);
    return image;
}

QRegion xpButtonShape(QSize size)
{
    const int w = size.width(), h = size.height();
    QRegion shape(0, 0, w, h);
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(0, h - 1), QPoint(w - 1, 0), QPoint(w - 1, h - 1)})
        shape -= QRegion(corner.x(), corner.y(), 1, 1);
    return shape;
}
