#include "windows.h"

#include "mainframe.h"
#include "skinpalette.h"
#include "translucency.h"
#include "x11hints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QWindow>
#include <QtMath>

using namespace Qt::StringLiterals;

ContainerWindow::ContainerWindow(MainFrame &frame)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    , Label1(new QLabel(this))
    , m_frame(frame)
{
    setObjectName(u"frmMain"_s);
    // Shown again with the content window after a restore: the window manager is not to
    // give it the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(u"Reelcatch"_s);
    setPalette(SkinPalette());
    setAutoFillBackground(true);
    QFont tahoma(u"Tahoma"_s);
    tahoma.setPointSizeF(8.25);
    Label1->setFont(tahoma);
    Label1->move(8, 0);
    // Presses and moves on the label drag the frame just as on the surface.
    Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Its text changes every second; with a name of its own a screen reader is not told so.
    Label1->setAccessibleName(tr("Time and memory"));
    setMouseTracking(true);
}

void ContainerWindow::mousePressEvent(QMouseEvent *event)
{
    m_frame.DragPress(event->position());
    m_pressedAt = event->globalPosition();
    m_moveAsked = false;
}

void ContainerWindow::mouseReleaseEvent(QMouseEvent *)
{
    // A window manager raises what is clicked; the frame takes no focus, so nothing else
    // would put it back under the content window.
    m_frame.frameClicked();
}

void ContainerWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    m_frame.containerMoved();
}

void ContainerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    KeepOffTaskbar(this);
}

void BorderWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    KeepOffTaskbar(this);
}

void ContainerWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Where the platform moves windows itself (Wayland ignores move()), it moves this one
    // and the others follow. It is asked only once the held button has moved the frame a
    // little: asked on the press, a window manager (icewm) may begin the move after a
    // quick click is over and keep the frame stuck to the pointer.
    if (!m_moveAsked && event->buttons() == Qt::LeftButton &&
        (event->globalPosition() - m_pressedAt).manhattanLength() >=
            QApplication::startDragDistance()) {
        m_moveAsked = true;
        if (windowHandle() && windowHandle()->startSystemMove()) {
            m_frame.systemMoveStarted();
            return;
        }
    }
    m_frame.DragFrame(event->buttons(), event->position());
}

void ContainerWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_frame.containerResized();
}

void ContainerWindow::closeEvent(QCloseEvent *event)
{
    m_frame.containerUnload();
    event->accept();
}

namespace {

// A picture stretched to the label's size pixel by pixel, never smoothly: the colour key
// cuts away exactly the key colour, so a blend of it at the edges would stay visible.
class StretchedPicture final : public QLabel {
public:
    StretchedPicture(const QImage &picture, QWidget *parent)
        : QLabel(parent)
        , m_picture(picture.convertToFormat(QImage::Format_RGB32))
    {
        stretch();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        stretch();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The device painted on, which for a rendering into an image is not the widget.
        const qreal dpr = painter.paintEngine()->paintDevice()->devicePixelRatio();
        if (dpr == 1.0) {
            painter.drawImage(0, 0, m_stretched);
            return;
        }
        // At another density the platform scales the window's mask by its own rounding,
        // so which screen pixels at the mask's edges it keeps is not exactly known: the
        // key colour is never painted there, each run of it takes the colour before it.
        QImage screen = m_stretched.scaled(qCeil(width() * dpr), qCeil(height() * dpr),
                                           Qt::IgnoreAspectRatio, Qt::FastTransformation);
        for (int y = 0; y < screen.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(screen.scanLine(y));
            QRgb before = line[0];
            for (int x = 0; x < screen.width(); ++x) {
                if ((line[x] | 0xFF000000u) == ColorKeyRgb)
                    line[x] = before;
                else
                    before = line[x];
            }
        }
        screen.setDevicePixelRatio(dpr);
        painter.drawImage(0, 0, screen);
    }

private:
    void stretch()
    {
        if (size().isEmpty())
            return;
        m_stretched = m_picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        setPixmap(QPixmap::fromImage(m_stretched));
    }
    QImage m_picture;
    QImage m_stretched;
};

} // namespace

BorderWindow::BorderWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    , Image2(new StretchedPicture(borderPicture(), this))
{
    setObjectName(u"frmBorder"_s);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setPalette(SkinPalette());
    resize(500, 200);
    Image2->setGeometry(rect());
}

QImage BorderWindow::borderPicture()
{
    QImage image(154, 130, QImage::Format_RGB32);
    image.fill(QColor(225, 225, 225));
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}
