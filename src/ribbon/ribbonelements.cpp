/*
 * Implements the element stack. Each element is owned through m_order, which runs bottom to top.
 * m_byId holds raw pointers for lookup by id and array index, with null holes where copies were
 * removed. Every setter looks the element up, ignores a missing one, changes it, and adds its
 * pixel rectangle to m_dirty when that area may look different. The caller repaints the region
 * that takeDirty returns. Copies at index 1 and up are cloned from index 0, and index 0 is never
 * removed, so it always stays as the template.
 */
#include "ribbonelements.h"

#include "twips.h"

#include <QFontMetrics>

#include <algorithm>
#include <utility>

RibbonStack::RibbonStack() = default;

RibbonElement &RibbonStack::addBottom(const RibbonElement &element)
{
    auto owned = std::make_unique<RibbonElement>(element);
    RibbonElement *raw = owned.get();
    // Inserting at the front puts the new element at the bottom. Calls made in topmost-first order
    // therefore leave the first element added at the top.
    m_order.insert(m_order.begin(), std::move(owned));
    // The slot vector grows so that element.index fits. Gaps are filled with nullptr, which find
    // and count treat as absent.
    auto &byIndex = m_byId[std::size_t(element.id)];
    if (byIndex.size() <= std::size_t(element.index))
        byIndex.resize(std::size_t(element.index) + 1, nullptr);
    byIndex[std::size_t(element.index)] = raw;
    markDirty(*raw);
    return *raw;
}

RibbonElement *RibbonStack::find(RibbonElementId id, int index)
{
    const auto &byIndex = m_byId[std::size_t(id)];
    // Negative or out-of-range indexes return nullptr, and so does a hole left by removeCopy.
    if (index < 0 || std::size_t(index) >= byIndex.size())
        return nullptr;
    return byIndex[std::size_t(index)];
}

const RibbonElement *RibbonStack::find(RibbonElementId id, int index) const
{
    // Reuses the non-const lookup, which changes nothing.
    return const_cast<RibbonStack *>(this)->find(id, index);
}

int RibbonStack::highestIndex(RibbonElementId id) const
{
    const auto &byIndex = m_byId[std::size_t(id)];
    // Scans from the back so that null holes are skipped. For example, slots {e0, null, e2} give
    // 2, and {e0, null} cannot stay because removeCopy trims trailing nulls.
    for (int i = int(byIndex.size()) - 1; i >= 0; --i) {
        if (byIndex[std::size_t(i)])
            return i;
    }
    return -1;
}

int RibbonStack::count(RibbonElementId id) const
{
    const auto &byIndex = m_byId[std::size_t(id)];
    return int(std::count_if(byIndex.begin(), byIndex.end(), [](auto *e) { return e != nullptr; }));
}

RibbonElement *RibbonStack::createCopy(RibbonElementId id, int index)
{
    // Index 0 is only looked up, never created here; it exists only through addBottom.
    if (index <= 0)
        return find(id, index);
    if (RibbonElement *existing = find(id, index))
        return existing;
    const RibbonElement *first = find(id, 0);
    if (!first)
        return nullptr;
    // The copy takes element 0's place, picture, text, font and tool tip. Because it starts
    // hidden, pushing it on top marks nothing dirty.
    auto owned = std::make_unique<RibbonElement>(*first);
    owned->index = index;
    owned->visible = false;
    RibbonElement *raw = owned.get();
    m_order.push_back(std::move(owned));
    auto &byIndex = m_byId[std::size_t(id)];
    if (byIndex.size() <= std::size_t(index))
        byIndex.resize(std::size_t(index) + 1, nullptr);
    byIndex[std::size_t(index)] = raw;
    return raw;
}

void RibbonStack::removeCopy(RibbonElementId id, int index)
{
    // Index 0 is refused so the template for later copies survives.
    RibbonElement *element = index > 0 ? find(id, index) : nullptr;
    if (!element)
        return;
    // The area is marked before the element goes, so that whatever it covered is repainted.
    markDirty(*element);
    m_byId[std::size_t(id)][std::size_t(index)] = nullptr;
    auto &byIndex = m_byId[std::size_t(id)];
    // Trimming trailing nulls keeps highestIndex and the resize in createCopy consistent with the
    // live copies.
    while (!byIndex.empty() && !byIndex.back())
        byIndex.pop_back();
    std::erase_if(m_order, [element](const auto &owned) { return owned.get() == element; });
}

void RibbonStack::bringToTop(RibbonElementId id, int index)
{
    RibbonElement *element = find(id, index);
    // An element already on top stays put and adds no dirty area.
    if (!element || m_order.back().get() == element)
        return;
    auto it = std::find_if(m_order.begin(), m_order.end(),
                           [element](const auto &owned) { return owned.get() == element; });
    // Rotating moves only this element to the end, which is the top, and keeps everyone else's
    // relative order. It is then marked because it may now cover neighbours.
    std::rotate(it, it + 1, m_order.end());
    markDirty(*element);
}

void RibbonStack::setVisible(RibbonElementId id, int index, bool visible)
{
    RibbonElement *element = find(id, index);
    if (!element || element->visible == visible)
        return;
    element->visible = visible;
    // The area is added directly instead of through markDirty, because markDirty skips hidden
    // elements and a hide must still repaint the area it vacates.
    if (!element->place.isEmpty())
        m_dirty += pixelRect(*element);
}

void RibbonStack::changePlace(RibbonElement &element, const QRect &place)
{
    if (element.place == place)
        return;
    // The old area is marked so that what it covered is redrawn, and the new area so the element
    // is drawn there.
    markDirty(element);
    element.place = place;
    markDirty(element);
}

void RibbonStack::setLeft(RibbonElementId id, int index, int left)
{
    if (RibbonElement *element = find(id, index))
        changePlace(*element, QRect(left, element->place.top(), element->place.width(),
                                    element->place.height()));
}

void RibbonStack::setTop(RibbonElementId id, int index, int top)
{
    if (RibbonElement *element = find(id, index))
        changePlace(*element, QRect(element->place.left(), top, element->place.width(),
                                    element->place.height()));
}

void RibbonStack::setWidth(RibbonElementId id, int index, int width)
{
    RibbonElement *element = find(id, index);
    // Besides a refused width, a missing element is ignored. The height and top-left stay as they
    // are.
    if (!element || width < 0)
        return;
    changePlace(*element, QRect(element->place.topLeft(), QSize(width, element->place.height())));
}

void RibbonStack::setText(RibbonElementId id, int index, const QString &text)
{
    RibbonElement *element = find(id, index);
    if (!element)
        return;
    if (element->text != text) {
        element->text = text;
        markDirty(*element);
    }
    // Auto-size recomputes the width even for unchanged text. changePlace then adds nothing when
    // the width is the same.
    if (element->autoSize)
        setWidth(id, index, textWidth(element->font, text));
}

void RibbonStack::setColor(RibbonElementId id, int index, OleColor color)
{
    RibbonElement *element = find(id, index);
    if (!element || element->color == color)
        return;
    element->color = color;
    // Only an element with text repaints on a colour change.
    if (!element->text.isEmpty())
        markDirty(*element);
}

void RibbonStack::setPicture(RibbonElementId id, int index, const QImage &picture)
{
    RibbonElement *element = find(id, index);
    if (!element)
        return;
    // The old look is marked here, and the new look (possibly resized) is marked at the end.
    markDirty(*element);
    element->picture = picture;
    if (element->sizeToPicture) {
        // The device-independent size divides by the image's pixel ratio. For example, 40×40
        // pixels at ratio 2 becomes 20×20, which is then converted to twips. A null picture gives
        // a 0×0 place.
        const QSizeF size = picture.isNull() ? QSizeF() : picture.deviceIndependentSize();
        changePlace(*element,
                    QRect(element->place.topLeft(), QSize(pixelsToTwips(qRound(size.width())),
                                                          pixelsToTwips(qRound(size.height())))));
    }
    markDirty(*element);
}

void RibbonStack::setToolTip(RibbonElementId id, int index, const QString &toolTip)
{
    if (RibbonElement *element = find(id, index))
        element->toolTip = toolTip;
}

bool RibbonStack::isVisible(RibbonElementId id, int index) const
{
    const RibbonElement *element = find(id, index);
    return element && element->visible;
}

QRect RibbonStack::placeOf(RibbonElementId id, int index) const
{
    const RibbonElement *element = find(id, index);
    return element ? element->place : QRect();
}

const RibbonElement *RibbonStack::hitTest(QPoint twips) const
{
    // Walks from the top down. Hidden elements are skipped, so a visible element beneath them can
    // still be hit.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        const RibbonElement &element = **it;
        if (element.visible && element.place.contains(twips))
            return &element;
    }
    return nullptr;
}

int RibbonStack::stackPosition(RibbonElementId id, int index) const
{
    const RibbonElement *element = find(id, index);
    auto it = std::find_if(m_order.begin(), m_order.end(),
                           [element](const auto &owned) { return owned.get() == element; });
    // For a missing element find gives nullptr, which matches no owned pointer, so the result is
    // -1.
    return it == m_order.end() ? -1 : int(it - m_order.begin());
}

QRect RibbonStack::pixelRect(const RibbonElement &element)
{
    const QRect &p = element.place;
    return twipsRect(p.left(), p.top(), p.width(), p.height());
}

int RibbonStack::textWidth(const QFont &font, const QString &text)
{
    // horizontalAdvance is in logical pixels and is converted to the twips that places use.
    return pixelsToTwips(QFontMetrics(font).horizontalAdvance(text));
}

QRegion RibbonStack::takeDirty()
{
    return std::exchange(m_dirty, QRegion());
}

void RibbonStack::markDirty(const RibbonElement &element)
{
    // A hidden or empty element cannot change what is on screen.
    if (element.visible && !element.place.isEmpty())
        m_dirty += pixelRect(element);
}
