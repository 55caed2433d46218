#pragma once

#include "olecolor.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

class InputState;
class PropertyBag;

// The program's own push button, painted in the manner of the XP theme. Its looks
// are composed pixel by pixel (xpbuttonpainter.h); this class holds the state that
// picks a look and raises the events.
class DMSXpButton final : public QWidget {
    Q_OBJECT
public:
    explicit DMSXpButton(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    OleColor ForeColor() const { return m_foreColor; }
    void setForeColor(OleColor colour);
    OleColor ForeHover() const { return m_foreHover; }
    void setForeHover(OleColor colour);
    // The button's own setting, written with setEnabled(); a disabled parent greys the
    // button too without changing it. The font is QWidget's.
    bool Enabled() const { return !testAttribute(Qt::WA_ForceDisabled); }

    bool IsHovered() const { return m_isHovered; }
    bool HasFocus() const { return m_hasFocus; }
    int LastButton() const { return m_lastButton; }
    int LastKeyCode() const { return m_lastKeyCode; }
    int MoveLatch() const { return m_moveLatch; }
    QChar AccessKey() const { return m_accessKey; }
    bool hoverTimerActive() const { return m_hoverTimer.isActive(); }
    // The persistent image that the screen shows.
    const QImage &image() const { return m_image; }

    void ReadProperties(const PropertyBag &bag);
    void WriteProperties(PropertyBag &bag) const;

    // Press 1 paints the pressed look when the left button was the last one pressed.
    void Redraw(int Press);
    bool IsPointerOver() const;
    void HoverTimerTick();
    void UpdateAccessKey();

    // Not owned; null goes back to the platform's state.
    void setInputState(InputState *input);

    // A click as the access key gives it (assistive technology presses the button so).
    void clickFromKeyboard();

signals:
    void Click();
    void MouseDown(int Button, int Shift, float X, float Y);
    void MouseMove(int Button, int Shift, float X, float Y);
    void MouseUp(int Button, int Shift, float X, float Y);
    void KeyPress(int KeyAscii);
    void KeyDown(int KeyCode, int Shift);
    void KeyUp(int KeyCode, int Shift);
    void MouseOver();
    void MouseOut();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void press(int button, int shift, float x, float y);
    void pointerMoved(int button, int shift, QPointF position);
    void clickAfterRelease();
    void applyShape();

    QString m_caption;
    OleColor m_foreColor = oleSystem(COLOR_WINDOWFRAME);
    OleColor m_foreHover = 0;
    bool m_isHovered = false;
    bool m_hasFocus = false;
    int m_lastButton = 0;
    int m_lastKeyCode = 0;
    int m_moveLatch = 0;
    bool m_inDoubleClick = false;
    bool m_dragOver = false; // a drag from elsewhere is over the button
    int m_press = 0;         // the Press of the last Redraw, to compose again for another screen
    QChar m_accessKey;
    int m_shortcutId = 0;
    QTimer m_hoverTimer;
    QImage m_image;
    QSize m_shapeSize;
    InputState *m_platformInput;
    InputState *m_input;
};
