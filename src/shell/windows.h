#pragma once

// The three windows that together make the skinned main window.
#include <QWidget>

class MainFrame;
class QLabel;

// frmMain: the translucent frame behind everything, which the user drags to move all
// three windows. Its caption label shows the time and memory readout.
class ContainerWindow final : public QWidget {
    Q_OBJECT
public:
    explicit ContainerWindow(MainFrame &frame);
    QLabel *Label1;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    MainFrame &m_frame;
    QPointF m_pressedAt;
    bool m_moveAsked = false; // of the platform, for this press
};

// frmBorder: a thin light outline over the container; everything else of it is the
// transparent colour and lets the mouse through.
class BorderWindow final : public QWidget {
    Q_OBJECT
public:
    BorderWindow();
    QLabel *Image2;
    // The stored picture: pure red with a one-pixel frame of (225, 225, 225).
    static QImage borderPicture();

protected:
    void showEvent(QShowEvent *event) override;
};
