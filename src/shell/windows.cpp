#include "windows.h"

#include "mainframe.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

ContainerWindow::ContainerWindow(MainFrame &frame)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    , Label1(new QLabel(this))
    , m_frame(frame)
{
    setObjectName(u"frmMain"_s);
    setWindowTitle(u"Reelcatch"_s);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    setPalette(grey);
    setAutoFillBackground(true);
    QFont tahoma(u"Tahoma"_s);
    tahoma.setPointSizeF(8.25);
    Label1->setFont(tahoma);
    Label1->move(8, 0);
    // Presses and moves on the label drag the frame just as on the surface.
    Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMouseTracking(true);
}

void ContainerWindow::mousePressEvent(QMouseEvent *event)
{
    m_frame.DragPress(event->position());
}

void ContainerWindow::mouseMoveEvent(QMouseEvent *event)
{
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

BorderWindow::BorderWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    , Image2(new QLabel(this))
{
    setObjectName(u"frmBorder"_s);
    resize(500, 200);
    Image2->setPixmap(QPixmap::fromImage(borderPicture()));
    Image2->setScaledContents(true);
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
