#pragma once

#include <QColor>
#include <QListView>

class CheckListModel;

// The colours of the check-box list: grey text on white, the current entry in a
// light green fading to white, a 5-pixel frame from white to grey, a grey box with
// a dark blue mark.
struct CheckListColors {
    QColor text{0x80, 0x80, 0x80};
    QColor background{Qt::white};
    QColor currentStart{0xC0, 0xFF, 0xC0};
    QColor currentEnd{Qt::white};
    int borderWidth = 5;
    QColor borderOuter{Qt::white};
    QColor borderInner{0xC0, 0xC0, 0xC0};
    QColor checkBox{0x80, 0x80, 0x80};
    QColor checkMark{0x00, 0x00, 0x40};
    QColor focus{0x30, 0x8C, 0xC6}; // the two inner rings of the frame while it has the focus
};

// A list box whose entries each carry a check mark. A click on an entry makes it the
// current one (ListIndex); a click on the current entry toggles its mark. AddItem,
// RemoveItem and Clear do nothing while the box itself is disabled.
class CheckListBox final : public QListView {
    Q_OBJECT
public:
    explicit CheckListBox(QWidget *parent = nullptr);

    void AddItem(const QString &ItemToAdd, int Index = -1);
    void RemoveItem(int Index);
    void Clear();

    int ListCount() const;
    QString List(int i) const;
    int ListIndex() const;
    void setListIndex(int index);
    bool Selected(int i) const;
    void setSelected(int i, bool ticked);

    const CheckListColors &colors() const { return m_colors; }
    void setColors(const CheckListColors &colors);

    CheckListModel *listModel() const { return m_model; }

signals:
    // After a click with any button but the right one that lands on an entry.
    void Click();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool ownEnabled() const { return !testAttribute(Qt::WA_ForceDisabled); }
    void applyColors();
    void paintBorder();

    CheckListModel *m_model;
    CheckListColors m_colors;
};
