/*
 * Paints the ribbon's own pictures and the top-bar icons with QPainter at a given device pixel
 * ratio, always at fixed logical sizes. Every picture comes from drawn, which gives the painter a
 * transparent canvas sized in device pixels but addressed in logical ones. A shape that must
 * stretch is painted once across the combined width of its three parts. slice then cuts it into a
 * left end, a uniform middle and a right end, so the ends keep their corners. The background and
 * the two edges are filled row by row from backgroundRow with antialiasing off, so their shared
 * row colours line up exactly.
 */
#include "ribbonpictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <algorithm>
#include <functional>

namespace {

// The title row is dark so that the white title and the light icons stand out; the tab
// row is a shade lighter; the panel below fades into the windows' light grey E0E0E0,
// on which the window places its own controls.
constexpr QRgb TitleTop = 0xFF34425A;
constexpr QRgb TitleBottom = 0xFF243042;
// The single dark row 25 between the title band and the tab band.
constexpr QRgb TitleSeam = 0xFF1A2330;
constexpr QRgb TabRowTop = 0xFF2F3D52;
constexpr QRgb TabRowBottom = 0xFF3F516B;
constexpr QRgb PanelTop = 0xFFF6F7F9;
constexpr QRgb WindowGrey = 0xFFE0E0E0;
constexpr QRgb DarkEdge = 0xFF141B25;
constexpr QRgb PanelEdge = 0xFF9A9A9A;
// Outline of the current tab.
constexpr QRgb TabBorder = 0xFF8494AA;
// Colour of the minimise and close marks when they are not hovered.
constexpr QRgb Glyph = 0xFFD5DDE8;

// Blends each channel in a straight line from a at t 0 to b at t 1, with t clamped first; the
// result is opaque whatever the inputs' alpha. Example: channel 0x20 to 0x40 at t 0.5 gives 0x30.
QColor mix(QRgb a, QRgb b, qreal t)
{
    t = std::clamp(t, 0.0, 1.0);
    auto channel = [t](int x, int y) { return qRound(x + (y - x) * t); };
    return QColor(channel(qRed(a), qRed(b)), channel(qGreen(a), qGreen(b)),
                  channel(qBlue(a), qBlue(b)));
}

// Colour of the ribbon background in row y (logical pixels, 0 to 141).
QColor backgroundRow(int y)
{
    // Bands: rows 0 to 24 are the title gradient, row 25 the seam, 26 to 49 the tab row, 50 to 59
    // the fade into the window grey, and 60 on flat grey. The divisors 24, 23 and 9 make each
    // band's last row reach its end colour exactly: for example, y 49 gives t = 23 / 23 = 1.
    if (y < 25)
        return mix(TitleTop, TitleBottom, y / 24.0);
    if (y == 25)
        return QColor::fromRgb(TitleSeam);
    if (y < 50)
        return mix(TabRowTop, TabRowBottom, (y - 26) / 23.0);
    if (y < 60)
        return mix(PanelTop, WindowGrey, (y - 50) / 9.0);
    return QColor::fromRgb(WindowGrey);
}

QImage canvas(int width, int height, qreal dpr)
{
    // Rounded up, so a partly covered last pixel still exists. For example, 11 logical pixels at
    // dpr 1.25 give 13.75, which becomes 14 device pixels.
    QImage image(QSize(qCeil(width * dpr), qCeil(height * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // Transparent, so whatever the painter leaves untouched lets the layer below show through.
    image.fill(Qt::transparent);
    return image;
}

using Draw = std::function<void(QPainter &)>;

QImage drawn(int width, int height, qreal dpr, const Draw &draw)
{
    QImage image = canvas(width, height, dpr);
    QPainter painter(&image);
    // Smooth shapes by default; the row-filled pictures turn antialiasing off themselves.
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return image;
}

// Cuts a columns-from-x slice (logical pixels) out of a picture drawn whole.
QImage slice(const QImage &whole, int x, int width)
{
    const qreal dpr = whole.devicePixelRatio();
    // x and width are converted to device columns with rounding, while the full height is kept.
    // Example: dpr 1.5, x 10 and width 18 take device columns 15 to 41.
    QImage part = whole.copy(qRound(x * dpr), 0, qRound(width * dpr), whole.height())
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the slice reports its logical width, which the layout reads as an
    // element size.
    part.setDevicePixelRatio(dpr);
    return part;
}

// Left end, stretchable middle and right end of one shape. The shape is drawn over the
// three widths side by side, so the middle's columns are alike and stretch cleanly.
struct ThreeParts {
    QImage left, center, right;
};

ThreeParts threeParts(int leftWidth, int centerWidth, int rightWidth, int height, qreal dpr,
                      const std::function<void(QPainter &, QRectF)> &draw)
{
    // The callback gets the rectangle of all three parts. For a tab of 10 + 18 + 10, the drawing
    // is 38 wide and is cut at 0, 10 and 28.
    const int total = leftWidth + centerWidth + rightWidth;
    const QImage whole =
        drawn(total, height, dpr, [&](QPainter &p) { draw(p, QRectF(0, 0, total, height)); });
    return {slice(whole, 0, leftWidth), slice(whole, leftWidth, centerWidth),
            slice(whole, leftWidth + centerWidth, rightWidth)};
}

QPainterPath tabShape(const QRectF &r)
{
    // Rounded top corners, open at the bottom so the tab runs into the panel.
    const qreal radius = 3.5;
    QPainterPath path;
    // The path starts and ends one pixel below r, so the stroke leaves the bottom open. The
    // half-pixel offsets put the one-pixel outline on pixel centres, and quadTo rounds each top
    // corner over 3.5 pixels.
    path.moveTo(r.left() + 0.5, r.bottom() + 1);
    path.lineTo(r.left() + 0.5, r.top() + 0.5 + radius);
    path.quadTo(r.left() + 0.5, r.top() + 0.5, r.left() + 0.5 + radius, r.top() + 0.5);
    path.lineTo(r.right() - 0.5 - radius, r.top() + 0.5);
    path.quadTo(r.right() - 0.5, r.top() + 0.5, r.right() - 0.5, r.top() + 0.5 + radius);
    path.lineTo(r.right() - 0.5, r.bottom() + 1);
    return path;
}

void paintTab(QPainter &p, const QRectF &r, const QColor &fillTop, const QColor &fillBottom,
              const QColor &border)
{
    const QPainterPath path = tabShape(r);
    // The fill runs from top to bottom only, so every column of the middle part is alike.
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, fillTop);
    fill.setColorAt(1, fillBottom);
    p.fillPath(path, fill);
    p.setPen(QPen(border, 1));
    p.drawPath(path);
}

void paintStrip(QPainter &p, const QRectF &r)
{
    QPainterPath path;
    // A radius of half the height makes both ends fully round.
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, QColor(0x4E, 0x60, 0x7A));
    fill.setColorAt(0.5, QColor(0x3B, 0x4B, 0x63));
    fill.setColorAt(1, QColor(0x30, 0x3E, 0x54));
    p.fillPath(path, fill);
    p.setPen(QPen(QColor(0x11, 0x18, 0x22), 1));
    p.drawPath(path);
    p.setPen(QPen(QColor(255, 255, 255, 50), 1));
    p.drawLine(QPointF(r.left(), r.top() + 1.5),
               QPointF(r.right() - r.height() / 2, r.top() + 1.5));
}

void paintCategory(QPainter &p, const QRectF &r)
{
    // Inset by half a pixel for the outline and by an extra pixel at the foot.
    const QRectF body = r.adjusted(0.5, 0.5, -0.5, -1.5);
    QPainterPath path;
    path.addRoundedRect(body, 3, 3);
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, QColor(0xFC, 0xFD, 0xFE));
    fill.setColorAt(1, QColor(0xE9, 0xED, 0xF2));
    p.fillPath(path, fill);
    // The caption band at the foot carries the white caption.
    p.save();
    p.setClipPath(path);
    // The band runs from y 67 to the body's foot and is clipped to the rounded path, so the lower
    // corners stay round. With a height of 89, the foot is at 87.5 and the band is 20.5 high.
    p.fillRect(QRectF(body.left(), 67, body.width(), body.bottom() - 67), QColor(0x55, 0x67, 0x80));
    p.restore();
    p.setPen(QPen(QColor(0x9F, 0xAB, 0xBB), 1));
    p.drawPath(path);
}

void paintCategoryLit(QPainter &p, const QRectF &r)
{
    const QRectF body = r.adjusted(0.5, 0.5, -0.5, -1.5);
    QPainterPath path;
    path.addRoundedRect(body, 3, 3);
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    // The lit look has a translucent fill and a blue outline; its alpha values stay under 100.
    fill.setColorAt(0, QColor(138, 209, 255, 70));
    fill.setColorAt(1, QColor(90, 160, 230, 90));
    p.fillPath(path, fill);
    p.setPen(QPen(QColor(0x5E, 0x9B, 0xD6), 1));
    p.drawPath(path);
}

void paintWindowButton(QPainter &p, bool close, bool hover)
{
    // Always the fixed 40 x 23 size of the button pictures.
    const QRectF r(0, 0, 40, 23);
    if (hover) {
        QPainterPath path;
        // The hover shape starts 4 pixels above the picture, so the canvas cuts off its top
        // corners and only the lower corners show round.
        path.addRoundedRect(r.adjusted(0.5, -4, -0.5, -0.5), 3.5, 3.5);
        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        fill.setColorAt(0, close ? QColor(0xE0, 0x5A, 0x4C) : QColor(0x5E, 0x74, 0x94));
        fill.setColorAt(1, close ? QColor(0xB0, 0x33, 0x29) : QColor(0x45, 0x58, 0x74));
        p.fillPath(path, fill);
        p.setPen(QPen(QColor(0x10, 0x16, 0x1F, 160), 1));
        p.drawPath(path);
    }
    // White marks on hover, and a thinner pen for the close cross's diagonals than for the
    // minimise bar.
    p.setPen(QPen(hover ? QColor(Qt::white) : QColor::fromRgb(Glyph), close ? 1.6 : 2.0,
                  Qt::SolidLine, Qt::RoundCap));
    if (close) {
        // The cross spans 9 x 9 around (20, 12), and the minimise bar runs from x 15 to 25 at y
        // 15.
        p.drawLine(QPointF(15.5, 7.5), QPointF(24.5, 16.5));
        p.drawLine(QPointF(24.5, 7.5), QPointF(15.5, 16.5));
    } else {
        p.drawLine(QPointF(15, 15), QPointF(25, 15));
    }
}

enum class OrbLook { Off, Over, On };

void paintRibbonOrb(QPainter &p, OrbLook look)
{
    // On the 49 x 45 canvas, a body of radius 20 centred at 22.5 leaves room for the 3-pixel hover
    // glow.
    const QPointF centre(22.5, 22.5);
    const qreal radius = 20;
    if (look == OrbLook::Over) {
        QRadialGradient glow(centre, radius + 3);
        // Below 0.82 the gradient repeats its first stop, so the whole glow disc is filled. The
        // body covers its inside, so only the ring between radius 20 and 23 shows, fading out.
        glow.setColorAt(0.82, QColor(170, 220, 255, 230));
        glow.setColorAt(1, QColor(170, 220, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, radius + 3, radius + 3);
    }
    QLinearGradient body(0, centre.y() - radius, 0, centre.y() + radius);
    switch (look) {
    case OrbLook::Off:
        body.setColorAt(0, QColor(0x63, 0x9C, 0xD4));
        body.setColorAt(1, QColor(0x1C, 0x48, 0x7E));
        break;
    case OrbLook::Over:
        body.setColorAt(0, QColor(0x9E, 0xD2, 0xFC));
        body.setColorAt(1, QColor(0x33, 0x76, 0xC0));
        break;
    // The pressed look turns the gradient round, dark at the top.
    case OrbLook::On:
        body.setColorAt(0, QColor(0x17, 0x3C, 0x6A));
        body.setColorAt(1, QColor(0x3A, 0x72, 0xB0));
        break;
    }
    // A lit rim for the hover look, a dark one otherwise.
    p.setPen(QPen(look == OrbLook::Over ? QColor(0xC8, 0xE8, 0xFF) : QColor(0x0E, 0x15, 0x1F), 1));
    p.setBrush(body);
    p.drawEllipse(centre, radius, radius);
    // A soft light from below and a gloss on the upper half give the orb its volume.
    QRadialGradient under(QPointF(centre.x(), centre.y() + radius), radius);
    under.setColorAt(0, QColor(140, 215, 255, look == OrbLook::On ? 60 : 140));
    under.setColorAt(1, QColor(140, 215, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(under);
    p.drawEllipse(centre, radius - 1, radius - 1);
    QLinearGradient gloss(0, centre.y() - radius, 0, centre.y());
    gloss.setColorAt(0, QColor(255, 255, 255, look == OrbLook::On ? 50 : 120));
    gloss.setColorAt(1, QColor(255, 255, 255, 10));
    p.setBrush(gloss);
    p.drawEllipse(
        QRectF(centre.x() - radius + 4, centre.y() - radius + 1.5, 2 * radius - 8, radius));
    // A play mark, so the button reads as ours while the logo stays empty.
    const qreal shift = look == OrbLook::On ? 1 : 0;
    QPainterPath play;
    play.moveTo(centre.x() - 5 + shift, centre.y() - 7.5 + shift);
    play.lineTo(centre.x() + 8 + shift, centre.y() + shift);
    play.lineTo(centre.x() - 5 + shift, centre.y() + 7.5 + shift);
    play.closeSubpath();
    p.setPen(QPen(QColor(0x10, 0x2C, 0x50, 140), 1));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawPath(play);
}

QImage edge(bool left, qreal dpr)
{
    // Each edge is 7 x 142 and repeats the background rows. One outer column carries the edge
    // line, dark in the title and tab rows (y below 50) and grey beside the panel. In those dark
    // rows, the next column inward is 25% lighter.
    return drawn(7, 142, dpr, [left](QPainter &p) {
        // Rows and columns tile the picture: at a fractional scale an antialiased row
        // would blend with its neighbour into a darker, half-transparent seam.
        p.setRenderHint(QPainter::Antialiasing, false);
        for (int y = 0; y < 142; ++y) {
            const QColor base = backgroundRow(y);
            p.fillRect(QRectF(0, y, 7, 1), base);
            const bool dark = y < 50;
            // The outer column is 0 for the left edge and 6 for the right edge.
            p.fillRect(QRectF(left ? 0 : 6, y, 1, 1), QColor::fromRgb(dark ? DarkEdge : PanelEdge));
            if (dark)
                p.fillRect(QRectF(left ? 1 : 5, y, 1, 1), base.lighter(125));
        }
    });
}

// A lit round badge filling most of a 20 x 20 icon.
void paintDisc(QPainter &p, const QColor &light, const QColor &deep)
{
    QRadialGradient fill(QPointF(8, 7), 9);
    fill.setColorAt(0, light);
    fill.setColorAt(1, deep);
    p.setPen(QPen(QColor(0xD8, 0xEE, 0xFF), 1.2));
    p.setBrush(fill);
    p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
}

} // namespace

RibbonPictures RibbonPictures::make(qreal dpr)
{
    RibbonPictures pictures;
    // One 11-wide column of background rows, stretched across the control.
    pictures.background = drawn(11, 142, dpr, [](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        for (int y = 0; y < 142; ++y)
            p.fillRect(QRectF(0, y, 11, 1), backgroundRow(y));
    });
    pictures.edgeLeft = edge(true, dpr);
    pictures.edgeRight = edge(false, dpr);

    // The strip runs off the left of the picture so that its middle stretches evenly.
    const QImage strip =
        drawn(31, 26, dpr, [](QPainter &p) { paintStrip(p, QRectF(-20.5, 3.5, 49, 19)); });
    pictures.topBar = slice(strip, 0, 18);
    pictures.topBarEnd = slice(strip, 18, 13);
    pictures.topBarHover = drawn(22, 26, dpr, [](QPainter &p) {
        QPainterPath path;
        path.addRoundedRect(QRectF(1.5, 2.5, 19, 21), 3, 3);
        QLinearGradient fill(0, 2.5, 0, 23.5);
        fill.setColorAt(0, QColor(175, 222, 255, 150));
        fill.setColorAt(1, QColor(80, 145, 220, 150));
        p.fillPath(path, fill);
        p.setPen(QPen(QColor(190, 228, 255, 230), 1));
        p.drawPath(path);
    });

    // The current tab is 10 + 18 + 10 wide and the hover tab 10 + 37 + 10, both 24 high; only the
    // middle width differs.
    const ThreeParts current = threeParts(10, 18, 10, 24, dpr, [](QPainter &p, QRectF r) {
        paintTab(p, r, QColor(Qt::white), QColor::fromRgb(PanelTop), QColor::fromRgb(TabBorder));
    });
    pictures.tabLeft = current.left;
    pictures.tabCenter = current.center;
    pictures.tabRight = current.right;
    const ThreeParts hover = threeParts(10, 37, 10, 24, dpr, [](QPainter &p, QRectF r) {
        paintTab(p, r, QColor(255, 255, 255, 70), QColor(255, 255, 255, 25),
                 QColor(255, 255, 255, 120));
    });
    pictures.tabLeftHover = hover.left;
    pictures.tabCenterHover = hover.center;
    pictures.tabRightHover = hover.right;

    // Categories are 89 high; the unlit one is cut as 4 + 5 + 5 and the lit one as 4 + 4 + 5.
    const ThreeParts catOff = threeParts(4, 5, 5, 89, dpr, paintCategory);
    pictures.catLeftOff = catOff.left;
    pictures.catCenterOff = catOff.center;
    pictures.catRightOff = catOff.right;
    const ThreeParts catOn = threeParts(4, 4, 5, 89, dpr, paintCategoryLit);
    pictures.catLeftOn = catOn.left;
    pictures.catCenterOn = catOn.center;
    pictures.catRightOn = catOn.right;

    pictures.minimiseOff =
        drawn(40, 23, dpr, [](QPainter &p) { paintWindowButton(p, false, false); });
    pictures.minimiseOn =
        drawn(40, 23, dpr, [](QPainter &p) { paintWindowButton(p, false, true); });
    pictures.closeOff = drawn(40, 23, dpr, [](QPainter &p) { paintWindowButton(p, true, false); });
    pictures.closeOn = drawn(40, 23, dpr, [](QPainter &p) { paintWindowButton(p, true, true); });

    // Three looks of the 49 x 45 ribbon button: resting, hovered and pressed.
    pictures.ribbonOff = drawn(49, 45, dpr, [](QPainter &p) { paintRibbonOrb(p, OrbLook::Off); });
    pictures.ribbonOver = drawn(49, 45, dpr, [](QPainter &p) { paintRibbonOrb(p, OrbLook::Over); });
    pictures.ribbonOn = drawn(49, 45, dpr, [](QPainter &p) { paintRibbonOrb(p, OrbLook::On); });
    return pictures;
}

QImage DrawTopBarIcon(TopBarIcon icon, qreal dpr)
{
    // Each icon is 20 x 20 logical pixels on a transparent canvas.
    return drawn(20, 20, dpr, [icon](QPainter &p) {
        switch (icon) {
        case TopBarIcon::Connection: {
            paintDisc(p, QColor(0x9C, 0xD6, 0xFF), QColor(0x2F, 0x77, 0xC4));
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(0xE8, 0xF5, 0xFF, 210), 1));
            p.drawEllipse(QPointF(10, 10), 3.2, 7.5);
            p.drawLine(QPointF(2.5, 10), QPointF(17.5, 10));
            p.drawLine(QPointF(4, 6), QPointF(16, 6));
            p.drawLine(QPointF(4, 14), QPointF(16, 14));
            break;
        }
        case TopBarIcon::Update: {
            const QColor green(0x8E, 0xE0, 0x6A);
            p.setPen(QPen(green, 2.2, Qt::SolidLine, Qt::FlatCap));
            p.setBrush(Qt::NoBrush);
            const QRectF ring(4, 4, 12, 12);
            // Angles are in sixteenths of a degree. The arcs run from 100 to 240 and from 280 to
            // 420 degrees, leaving two 40-degree gaps where the arrowheads below sit.
            p.drawArc(ring, 100 * 16, 140 * 16);
            p.drawArc(ring, 280 * 16, 140 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(green);
            p.drawPolygon(QPolygonF{QPointF(11, 0.8), QPointF(15, 4), QPointF(10.5, 7)});
            p.drawPolygon(QPolygonF{QPointF(9, 19.2), QPointF(5, 16), QPointF(9.5, 13)});
            break;
        }
        case TopBarIcon::Feedback: {
            const QRectF letter(2.5, 4.5, 15, 11);
            QLinearGradient fill(letter.topLeft(), letter.bottomLeft());
            fill.setColorAt(0, QColor(0xFF, 0xF2, 0xC4));
            fill.setColorAt(1, QColor(0xF2, 0xCC, 0x6A));
            p.setPen(QPen(QColor(0xB0, 0x86, 0x2C), 1));
            p.setBrush(fill);
            p.drawRoundedRect(letter, 1.5, 1.5);
            p.setBrush(Qt::NoBrush);
            // The V from the top corners to the middle forms the envelope's flap.
            p.drawPolyline(QPolygonF{QPointF(3, 5.5), QPointF(10, 11), QPointF(17, 5.5)});
            break;
        }
        case TopBarIcon::Info: {
            paintDisc(p, QColor(0x7F, 0xC2, 0xFF), QColor(0x1F, 0x63, 0xB5));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            // A dot above a rounded bar form the "i".
            p.drawEllipse(QPointF(10, 6), 1.4, 1.4);
            p.drawRoundedRect(QRectF(8.8, 8.5, 2.4, 6.5), 0.8, 0.8);
            break;
        }
        }
    });
}
