#pragma once

#include "olecolor.h"

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <memory>

class EventPump;
class InputState;
class PropertyBag;

// The program's own check box. It toggles by polling the pointer, the left button and
// the space bar every 50 ms while shown, not from mouse and key events, and toggles
// on the release wherever the pointer then is. So that an idle program costs nothing,
// the poll sleeps while nothing can reach the box (pointer elsewhere, no button or
// space bar held) and wakes when the pointer enters, a mouse button is pressed
// anywhere in the program or the space bar is pressed on the box.
class SelectBox final : public QFrame {
    Q_OBJECT
public:
    explicit SelectBox(QWidget *parent = nullptr);
    ~SelectBox() override;

    int Alignment() const { return m_alignment; }
    void setAlignment(int alignment) { assign(m_alignment, alignment); }
    int BorderStyle() const { return frameShape() == QFrame::Box ? 1 : 0; }
    void setBorderStyle(int style);
    OleColor BoxBorderColor() const { return m_boxBorderColor; }
    void setBoxBorderColor(OleColor colour) { assign(m_boxBorderColor, colour); }
    int BoxBorderWidth() const { return m_boxBorderWidth; }
    void setBoxBorderWidth(int width) { assign(m_boxBorderWidth, width); }
    OleColor BoxBackgroundColor() const { return m_boxBackgroundColor; }
    void setBoxBackgroundColor(OleColor colour) { assign(m_boxBackgroundColor, colour); }
    int BoxStyle() const { return m_boxStyle; }
    void setBoxStyle(int style) { assign(m_boxStyle, style); }
    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    // The box's own setting, written with setEnabled(); it has no disabled look.
    bool Enabled() const { return !testAttribute(Qt::WA_ForceDisabled); }
    OleColor ForeColor() const { return m_foreColor; }
    void setForeColor(OleColor colour) { assign(m_foreColor, colour); }
    OleColor SelectMarkColor() const { return m_selectMarkColor; }
    void setSelectMarkColor(OleColor colour) { assign(m_selectMarkColor, colour); }
    bool SelectValue() const { return m_selectValue; }
    // Redraws and raises nothing (assistive technology hears of the change).
    void setSelectValue(bool value);
    // Toggles as a click of the mouse does, Click included; assistive technology's way.
    void toggleAsClicked();
    bool WordWrap() const { return m_wordWrap; }
    void setWordWrap(bool wrap) { assign(m_wordWrap, wrap); }

    bool HasFocus() const { return m_hasFocus; }
    // Shown, and polling or ready to wake.
    bool pollTimerActive() const { return m_timer.isActive() || m_sleeping; }
    bool pollSleeping() const { return m_sleeping; }
    const QImage &image() const { return m_image; }

    void ReadProperties(const PropertyBag &bag);
    void WriteProperties(PropertyBag &bag) const;

    // The timer's tick. While it waits for a release it lets events run; a tick that
    // falls due meanwhile returns at once.
    void PollPointer();
    // Composes the image from the current properties; system colours are looked up anew.
    void Redraw();

    // Neither is owned; null goes back to the defaults, which read the platform and
    // sleep until events come.
    void setInputState(InputState *input);
    void setEventPump(EventPump *pump);

signals:
    void Click();
    void MouseDown(float X, float Y);
    void MouseMove(float X, float Y);
    void MouseUp(float X, float Y);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    // Every property change redraws the box.
    template <typename T> void assign(T &field, const T &value)
    {
        field = value;
        Redraw();
    }
    void tick();
    void wake();
    void pollSteps(const QPointer<SelectBox> &self);
    bool waitUntilUp(bool (InputState::*isDown)(), const QPointer<SelectBox> &self);

    int m_alignment = 0;
    OleColor m_boxBorderColor = 0;
    int m_boxBorderWidth = 2;
    OleColor m_boxBackgroundColor = oleRgb(255, 255, 255);
    int m_boxStyle = 0;
    QString m_caption;
    OleColor m_foreColor = 0;
    OleColor m_selectMarkColor = oleRgb(255, 0, 0);
    bool m_selectValue = false;
    bool m_wordWrap = false;
    bool m_hasFocus = false;
    bool m_polling = false;
    bool m_sleeping = false;
    QTimer m_timer;
    QImage m_image;
    InputState *m_platformInput;
    InputState *m_input;
    std::unique_ptr<EventPump> m_waitingPump;
    EventPump *m_pump;
};
