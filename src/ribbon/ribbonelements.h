#pragma once

#include "olecolor.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include <array>
#include <memory>
#include <vector>

// The ribbon's elements, in the order they are stacked when the control is created:
// topmost first. Array elements (mouse areas, tab and category pieces, top-bar pieces)
// get further copies at run time under indices 1 and up.
enum class RibbonElementId {
    TBMouse,
    RibbonTopImage,
    RibbonTop_over,
    TabMouse,
    Tab_caption,
    Tab_right,
    Tab_left,
    Tab_center,
    Tab_left_over,
    Tab_right_over,
    Tab_center_over,
    CatMouse,
    Cat_Caption,
    Cat_Right_on,
    Cat_Left_on,
    Cat_Center_on,
    Cat_Right_off,
    Cat_Left_off,
    Cat_Center_off,
    ButtonRibbon,
    Endon,
    Minon,
    Endoff,
    Minoff,
    Barra,
    Titulo,
    Titulo2,
    RibbonTopRight,
    RibbonTop,
    Logo,
    ButtonRibbonon,
    ButtonRibbonover,
    ButtonRibbonoff,
    BarraLeft,
    BarraRight,
    Barra2,
};
inline constexpr int RibbonElementIdCount = int(RibbonElementId::Barra2) + 1;

// One windowless picture or text on the ribbon's surface. Places and sizes are twips.
struct RibbonElement {
    RibbonElementId id = RibbonElementId::Barra2;
    int index = 0;
    bool isText = false;
    bool stretched = false;     // picture fills the element instead of its own size
    bool sizeToPicture = false; // element takes the size of each picture it is given
    bool autoSize = false;      // text element takes the width of its text
    bool visible = false;
    QRect place;
    QImage picture;
    QString text;
    QFont font;
    OleColor color = 0;
    QString toolTip;
};

// The element stack: owns the elements, keeps their stacking order, and collects the
// screen area (in logical pixels) that changes so that only that area is repainted.
// Changes that leave an element as it was add nothing to that area.
class RibbonStack final {
public:
    RibbonStack();
    RibbonStack(const RibbonStack &) = delete;
    RibbonStack &operator=(const RibbonStack &) = delete;

    // Adds an element below all existing ones; used to build the creation order.
    RibbonElement &addBottom(const RibbonElement &element);

    RibbonElement *find(RibbonElementId id, int index = 0);
    const RibbonElement *find(RibbonElementId id, int index = 0) const;
    // Highest index of the array that exists, -1 when none does.
    int highestIndex(RibbonElementId id) const;
    int count(RibbonElementId id) const;

    // Loads copy `index` of an array: it takes everything of element 0 but starts
    // hidden, and goes to the top. An existing copy is returned as it is.
    RibbonElement *createCopy(RibbonElementId id, int index);
    void removeCopy(RibbonElementId id, int index);
    void bringToTop(RibbonElementId id, int index = 0);

    void setVisible(RibbonElementId id, int index, bool visible);
    void setLeft(RibbonElementId id, int index, int left);
    void setTop(RibbonElementId id, int index, int top);
    // A negative width is refused, as a property write out of range would be.
    void setWidth(RibbonElementId id, int index, int width);
    void setText(RibbonElementId id, int index, const QString &text);
    void setColor(RibbonElementId id, int index, OleColor color);
    void setPicture(RibbonElementId id, int index, const QImage &picture);
    void setToolTip(RibbonElementId id, int index, const QString &toolTip);

    bool isVisible(RibbonElementId id, int index = 0) const;
    // An element's place; an empty rectangle at 0, 0 when it does not exist.
    QRect placeOf(RibbonElementId id, int index = 0) const;
    int left(RibbonElementId id, int index = 0) const { return placeOf(id, index).left(); }
    int top(RibbonElementId id, int index = 0) const { return placeOf(id, index).top(); }
    int width(RibbonElementId id, int index = 0) const { return placeOf(id, index).width(); }
    int height(RibbonElementId id, int index = 0) const { return placeOf(id, index).height(); }

    // The topmost visible element whose place holds the point (twips), or nullptr.
    const RibbonElement *hitTest(QPoint twips) const;
    // Position in the stack, 0 at the bottom; -1 when the element does not exist.
    int stackPosition(RibbonElementId id, int index = 0) const;
    const std::vector<std::unique_ptr<RibbonElement>> &bottomToTop() const { return m_order; }

    static QRect pixelRect(const RibbonElement &element);
    // Width in twips of a text in the element's font, as an auto-size label takes it.
    static int textWidth(const QFont &font, const QString &text);

    // Returns the changed area in logical pixels and forgets it.
    QRegion takeDirty();

private:
    void markDirty(const RibbonElement &element);
    void changePlace(RibbonElement &element, const QRect &place);

    std::vector<std::unique_ptr<RibbonElement>> m_order; // bottom first
    std::array<std::vector<RibbonElement *>, RibbonElementIdCount> m_byId;
    QRegion m_dirty;
};
