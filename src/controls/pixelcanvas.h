#pragma once

#include <QImage>
#include <QRgb>
#include <algorithm>

// Pixel-exact drawing on an RGB32 image. Everything is clipped to the image, so very
// small controls, whose fixed rows fall outside or on top of one another, draw
// nothing out of bounds. Ranges include both ends.
class PixelCanvas final {
public:
    explicit PixelCanvas(QImage &image)
        : m_image(image)
        , m_width(image.width())
        , m_height(image.height())
    {
    }

    int width() const { return m_width; }
    int height() const { return m_height; }

    void fill(QRgb colour) { m_image.fill(colour); }

    void pixel(int x, int y, QRgb colour) { block(x, y, x, y, colour); }

    void row(int y, int x0, int x1, QRgb colour) { block(x0, y, x1, y, colour); }

    void block(int x0, int y0, int x1, int y1, QRgb colour)
    {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, m_width - 1);
        y1 = std::min(y1, m_height - 1);
        if (x0 > x1)
            return;
        for (int y = y0; y <= y1; ++y) {
            auto *line = reinterpret_cast<QRgb *>(m_image.scanLine(y));
            std::fill(line + x0, line + x1 + 1, colour);
        }
    }

    // The outermost ring of pixels.
    void frame(QRgb colour)
    {
        row(0, 0, m_width - 1, colour);
        row(m_height - 1, 0, m_width - 1, colour);
        block(0, 0, 0, m_height - 1, colour);
        block(m_width - 1, 0, m_width - 1, m_height - 1, colour);
    }

private:
    QImage &m_image;
    int m_width;
    int m_height;
};
