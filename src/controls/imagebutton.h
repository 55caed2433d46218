#pragma once

#include "olecolor.h"

#include <QAbstractButton>
#include <optional>

// A flat push button with caption, optional icon and tool tip. Click comes once for
// each completed left click and once for each press of the space bar while it has
// the focus; a disabled button raises nothing.
class ImageButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ImageButton(QWidget *parent = nullptr);

    QString Caption() const { return text(); }
    void setCaption(const QString &caption) { setText(caption); }

    bool UseCustomColors() const { return m_useCustomColors; }
    void setUseCustomColors(bool on);
    OleColor BackColor() const { return m_backColor; }
    void setBackColor(OleColor colour);
    OleColor HighlightColor() const { return m_highlightColor; }
    void setHighlightColor(OleColor colour);

    // The left edge in twips. It reads back exactly what was written, even a value
    // that is no whole number of pixels, as long as the button was not moved otherwise.
    int Left() const;
    void setLeft(int twips);

    void Refresh() { repaint(); }

    QSize sizeHint() const override;

signals:
    void Click();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_useCustomColors = false;
    OleColor m_backColor = oleSystem(COLOR_BTNFACE);
    OleColor m_highlightColor = oleSystem(COLOR_BTNFACE);
    std::optional<int> m_leftTwips;
};
