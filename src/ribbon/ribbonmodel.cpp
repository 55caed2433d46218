/*
 * Builds and drives the ribbon's elements on a RibbonStack. The constructor creates every element
 * at its creation depth and then lays out the frame, tabs and categories. AddTab and AddCat only
 * record into fixed slot arrays, so a layout call must follow for them to appear. AddTopButton
 * places its button at once. Pointer input goes through hit testing, a captured target, hover
 * looks and clicks. Changes end in flush, which emits repaintNeeded with the changed region.
 * Clicks notify the RibbonHost and emit signals as their last steps, guarded by QPointer where a
 * receiver may delete the model.
 */
#include "ribbonmodel.h"

#include "ribbonhost.h"

#include <QPointer>

using Id = RibbonElementId;

namespace {

constexpr OleColor White = oleRgb(255, 255, 255);
constexpr OleColor Black = oleRgb(0, 0, 0);
constexpr OleColor LightBlue = 0x00FFD18Au;

// Verdana 9.75 pt at the 96 dots per inch that twips are laid out for; the font
// database substitutes its sans-serif where Verdana is missing.
QFont captionFont()
{
    QFont font(QStringLiteral("Verdana"));
    font.setStyleHint(QFont::SansSerif);
    // 9.75 points at 96 dots per inch is 9.75 × 96 / 72 = 13 pixels.
    font.setPixelSize(13);
    return font;
}

} // namespace

// The eight arrays of a tab or a category: the item's normal pictures, its lit pictures
// (hover for tabs), its caption and its mouse area.
struct ItemArrays {
    // Array ids for one item. Index i of each array belongs to item i.
    Id left, center, right, leftLit, centerLit, rightLit, caption, mouse;

    std::array<Id, 8> all() const
    {
        return {left, center, right, leftLit, centerLit, rightLit, caption, mouse};
    }
    std::array<Id, 3> normal() const { return {left, center, right}; }
    std::array<Id, 3> lit() const { return {leftLit, centerLit, rightLit}; }
    // Stacking order, lowest first, in which a layout brings an item's elements up.
    std::array<Id, 8> upward() const
    {
        // Centre goes first so the ends sit above it, and lit pictures above normal ones. The
        // caption goes above the pictures, and the mouse area goes topmost so that hitTest returns
        // it for the item.
        return {center, left, right, centerLit, leftLit, rightLit, caption, mouse};
    }
};

constexpr ItemArrays TabItem{Id::Tab_left,      Id::Tab_center,      Id::Tab_right,
                             Id::Tab_left_over, Id::Tab_center_over, Id::Tab_right_over,
                             Id::Tab_caption,   Id::TabMouse};
// For categories the "off" pictures are the normal look and the "on" pictures are the lit,
// selected look.
constexpr ItemArrays CatItem{Id::Cat_Left_off, Id::Cat_Center_off, Id::Cat_Right_off,
                             Id::Cat_Left_on,  Id::Cat_Center_on,  Id::Cat_Right_on,
                             Id::Cat_Caption,  Id::CatMouse};

RibbonModel::RibbonModel(int controlWidth, qreal pictureDpr, QObject *parent)
    : QObject(parent)
    , m_pictures(RibbonPictures::make(pictureDpr))
    , m_width(controlWidth)
{
    // Elements must exist before any layout can move them. At construction the counts are 0, so no
    // tab, category or top-button copies are placed yet.
    createElements();
    LayoutFrame();
    LayoutTabs();
    LayoutCategories();
}

void RibbonModel::createElements()
{
    const QFont font = captionFont();
    // Picture elements default to hidden at 0, 0; only stretched ones are widened later by layout.
    auto picture = [this](Id id, int width, int height, const QImage &image, int left = 0,
                          int top = 0, bool shown = false, bool stretched = false) {
        RibbonElement e;
        e.id = id;
        e.place = QRect(left, top, width, height);
        e.picture = image;
        e.visible = shown;
        e.stretched = stretched;
        m_stack.addBottom(e);
    };
    auto text = [this, &font](Id id, int width, int height, int left, int top, bool shown,
                              bool autoSize = false, OleColor color = White) {
        RibbonElement e;
        e.id = id;
        e.isText = true;
        e.place = QRect(left, top, width, height);
        e.visible = shown;
        e.autoSize = autoSize;
        e.font = font;
        e.color = color;
        m_stack.addBottom(e);
    };
    const RibbonPictures &p = m_pictures;
    // Topmost first, each added beneath the ones before it.
    text(Id::TBMouse, 330, 390, 0, 0, false);
    {
        // This element has no place of its own; sizeToPicture gives it the size of each picture
        // set on it.
        RibbonElement image;
        image.id = Id::RibbonTopImage;
        image.sizeToPicture = true;
        image.visible = true;
        m_stack.addBottom(image);
    }
    picture(Id::RibbonTop_over, 330, 390, p.topBarHover);
    // Zero widths here are filled in by placeItem from the caption width.
    text(Id::TabMouse, 0, 360, 0, 0, false);
    text(Id::Tab_caption, 0, 240, 0, 0, false, true);
    picture(Id::Tab_right, 150, 360, p.tabRight);
    picture(Id::Tab_left, 150, 360, p.tabLeft);
    picture(Id::Tab_center, 0, 360, p.tabCenter, 0, 0, false, true);
    picture(Id::Tab_left_over, 150, 360, p.tabLeftHover);
    picture(Id::Tab_right_over, 150, 360, p.tabRightHover);
    picture(Id::Tab_center_over, 0, 360, p.tabCenterHover, 0, 0, false, true);
    text(Id::CatMouse, 0, 1350, 0, 755, false);
    text(Id::Cat_Caption, 0, 240, 0, 1800, false, true);
    picture(Id::Cat_Right_on, 75, 1335, p.catRightOn, 0, 755);
    picture(Id::Cat_Left_on, 60, 1335, p.catLeftOn, 0, 755);
    picture(Id::Cat_Center_on, 0, 1335, p.catCenterOn, 0, 755, false, true);
    picture(Id::Cat_Right_off, 75, 1335, p.catRightOff, 0, 755);
    picture(Id::Cat_Left_off, 60, 1335, p.catLeftOff, 0, 755);
    picture(Id::Cat_Center_off, 0, 1335, p.catCenterOff, 0, 750, false, true);
    text(Id::ButtonRibbon, 690, 675, 0, 0, true);
    picture(Id::Endon, 600, 345, p.closeOn);
    picture(Id::Minon, 600, 345, p.minimiseOn);
    picture(Id::Endoff, 600, 345, p.closeOff, 0, 0, true);
    picture(Id::Minoff, 600, 345, p.minimiseOff, 0, 0, true);
    text(Id::Barra, 0, 390, 0, 0, true);
    text(Id::Titulo, 0, 240, 0, 75, true, true);
    text(Id::Titulo2, 0, 240, 0, 75, false, true, LightBlue);
    picture(Id::RibbonTopRight, 195, 390, p.topBarEnd, 0, 0, true);
    picture(Id::RibbonTop, 0, 390, p.topBar, 0, 0, true, true);
    // The logo keeps its 360×360 place whatever picture it gets, since sizeToPicture is not set
    // for it.
    picture(Id::Logo, 360, 360, QImage(), 0, 0, true);
    picture(Id::ButtonRibbonon, 735, 675, p.ribbonOn);
    picture(Id::ButtonRibbonover, 735, 675, p.ribbonOver);
    picture(Id::ButtonRibbonoff, 735, 675, p.ribbonOff, 0, 0, true);
    picture(Id::BarraLeft, 105, ControlHeight, p.edgeLeft, 0, 0, true);
    picture(Id::BarraRight, 105, ControlHeight, p.edgeRight, 0, 0, true);
    picture(Id::Barra2, 0, ControlHeight, p.background, 0, 0, true, true);
}

QImage RibbonModel::Picture() const
{
    const RibbonElement *logo = m_stack.find(Id::Logo);
    return logo ? logo->picture : QImage();
}

void RibbonModel::setPicture(const QImage &picture)
{
    m_stack.setPicture(Id::Logo, 0, picture);
    // Only the logo area is repainted, because setPicture marks it before and after.
    flush();
}

void RibbonModel::AddTab(const QString &zID, const QString &zCaption)
{
    // Beyond SlotCount, further tabs are silently dropped.
    if (m_tabCount >= SlotCount)
        return;
    ++m_tabCount;
    m_tabIds[std::size_t(m_tabCount - 1)] = zID;
    m_tabCaptions[std::size_t(m_tabCount - 1)] = zCaption;
    // The first tab added becomes the current tab unless one is already set.
    if (m_currentTab.isEmpty())
        m_currentTab = zID;
}

void RibbonModel::AddCat(const QString &zID, const QString &zTab, const QString &zCaption)
{
    if (m_catCount >= SlotCount)
        return;
    ++m_catCount;
    m_catIds[std::size_t(m_catCount - 1)] = zID;
    m_catTabs[std::size_t(m_catCount - 1)] = zTab;
    m_catCaptions[std::size_t(m_catCount - 1)] = zCaption;
}

void RibbonModel::AddTopButton(const QString &zID, const QString &zCaption, const QImage &zPicture)
{
    if (m_topCount >= SlotCount)
        return;
    ++m_topCount;
    const int i = m_topCount - 1;
    m_topIds[std::size_t(i)] = zID;
    m_topCaptions[std::size_t(i)] = zCaption;

    // The first button uses the elements made at construction. Later buttons take hidden copies of
    // element 0 of each array.
    if (m_topCount != 1) {
        m_stack.createCopy(Id::RibbonTopImage, i);
        m_stack.createCopy(Id::RibbonTop_over, i);
        m_stack.createCopy(Id::TBMouse, i);
    }
    m_stack.setTop(Id::TBMouse, i, 0);
    m_stack.setTop(Id::RibbonTop_over, i, 0);
    // Button i sits i cells right of the top bar's left. For example, with the top bar at 735, i =
    // 2 gives 735 + 2 × TopCellWidth.
    const int cellLeft = m_stack.left(Id::RibbonTop) + TopCellWidth * i;
    m_stack.setLeft(Id::RibbonTop_over, i, cellLeft);
    m_stack.setLeft(Id::TBMouse, i, cellLeft);
    m_stack.setPicture(Id::RibbonTopImage, i, zPicture);
    // Centres the image vertically in the top bar. For example, a 390-high bar with a 300-high
    // image gives a top of 45.
    m_stack.setTop(Id::RibbonTopImage, i,
                   (m_stack.height(Id::RibbonTop) - m_stack.height(Id::RibbonTopImage, i)) / 2);
    m_stack.setLeft(
        Id::RibbonTopImage, i,
        cellLeft +
            (m_stack.width(Id::RibbonTop_over, i) - m_stack.width(Id::RibbonTopImage, i)) / 2);
    // Hover picture first, then image, then mouse area, each brought up in turn. This leaves the
    // mouse area above both, so it takes the hits and shows the tool tip.
    m_stack.setVisible(Id::RibbonTop_over, i, false);
    m_stack.bringToTop(Id::RibbonTop_over, i);
    m_stack.setVisible(Id::RibbonTopImage, i, true);
    m_stack.bringToTop(Id::RibbonTopImage, i);
    m_stack.setToolTip(Id::TBMouse, i, zCaption);
    m_stack.setVisible(Id::TBMouse, i, true);
    m_stack.bringToTop(Id::TBMouse, i);
    // The top bar's width and what lies right of it are set only by the next LayoutFrame.
    flush();
}

void RibbonModel::LayoutFrame()
{
    RibbonStack &s = m_stack;
    // Every right-edge position below derives from Barra2's width, so it is set first.
    s.setWidth(Id::Barra2, 0, m_width);
    s.setLeft(Id::BarraRight, 0, s.width(Id::Barra2) - s.width(Id::BarraRight));
    for (Id id :
         {Id::ButtonRibbon, Id::ButtonRibbonoff, Id::ButtonRibbonover, Id::ButtonRibbonon}) {
        s.setLeft(id, 0, 0);
        s.setTop(id, 0, 0);
    }
    // The logo is centred vertically in the ribbon button, and its left equals its top for equal
    // margins. For example, (675 − 360) / 2 = 157.
    const int logoTop = (s.height(Id::ButtonRibbonoff) - s.height(Id::Logo)) / 2;
    s.setTop(Id::Logo, 0, logoTop);
    s.setLeft(Id::Logo, 0, logoTop);
    s.setTop(Id::RibbonTop, 0, 0);
    s.setLeft(Id::RibbonTop, 0, s.width(Id::ButtonRibbonoff));
    if (m_topCount > 0) {
        const int last = m_topCount - 1;
        s.setTop(Id::RibbonTopImage, last,
                 (s.height(Id::RibbonTop) - s.height(Id::RibbonTopImage, last)) / 2);
    }
    // The top bar grows one cell per button; with no buttons it has zero width.
    s.setWidth(Id::RibbonTop, 0, TopCellWidth * m_topCount);
    s.setTop(Id::RibbonTopRight, 0, 0);
    s.setLeft(Id::RibbonTopRight, 0, s.left(Id::RibbonTop) + s.width(Id::RibbonTop));

    // Three window-button cells stay free at the right edge.
    const int barLeft =
        s.left(Id::RibbonTop) + s.width(Id::RibbonTop) + s.width(Id::RibbonTopRight);
    // Three window-button widths are kept free. For example, a width of 12000, a bar left of 3000
    // and Endoff 600 give 12000 − (3000 + 1800) = 7200.
    const int barWidth = m_width - (barLeft + 3 * s.width(Id::Endoff));
    s.setLeft(Id::Barra, 0, barLeft);
    s.setWidth(Id::Barra, 0, barWidth);

    // The caption splits after " - ": Titulo keeps the dash and Titulo2 shows the rest in its own
    // colour. For example, "Abc - Def" gives "Abc - " and "Def". The pair is centred in the bar.
    const qsizetype dash = m_caption.indexOf(QStringLiteral(" - "));
    if (dash >= 0) {
        s.setText(Id::Titulo, 0, m_caption.left(dash + 3));
        s.setText(Id::Titulo2, 0, m_caption.mid(dash + 3));
        const int left = barLeft + (barWidth - (s.width(Id::Titulo) + s.width(Id::Titulo2))) / 2;
        s.setLeft(Id::Titulo, 0, left);
        s.setLeft(Id::Titulo2, 0, left + s.width(Id::Titulo));
        s.setVisible(Id::Titulo2, 0, true);
    } else {
        s.setText(Id::Titulo, 0, m_caption);
        s.setLeft(Id::Titulo, 0, barLeft + (barWidth - s.width(Id::Titulo)) / 2);
        s.setVisible(Id::Titulo2, 0, false);
    }

    // Close sits at the right edge and minimise left of it. The hover ("on") pictures share the
    // places of the normal ones.
    const int closeLeft = s.width(Id::Barra2) - s.width(Id::Endoff);
    s.setLeft(Id::Endoff, 0, closeLeft);
    s.setLeft(Id::Endon, 0, closeLeft);
    s.setLeft(Id::Minoff, 0, closeLeft - s.width(Id::Minoff));
    s.setLeft(Id::Minon, 0, closeLeft - s.width(Id::Minoff));
    flush();
}

// Places item i of the tab row or the category panel: its left end right after item
// i - 1 (or at firstLeft), the middle as wide as the caption, then the right end; the
// lit pictures over the normal ones; the mouse area over all three.
void RibbonModel::placeItem(const ItemArrays &a, int i, int firstLeft, const QString &caption)
{
    RibbonStack &s = m_stack;
    // Item 0 exists from construction. Other items get hidden copies of element 0 of all eight
    // arrays before placing.
    if (i == 0) {
        s.setLeft(a.left, 0, firstLeft);
    } else {
        for (Id id : a.all())
            s.createCopy(id, i);
        // The left end of item i goes right after the right end of item i − 1. For example, a
        // right end at 2000 with width 150 puts item 1 at 2150.
        s.setLeft(a.left, i, s.left(a.right, i - 1) + s.width(a.right, i));
    }
    const int left = s.left(a.left, i);
    s.setLeft(a.mouse, i, left);
    s.setText(a.caption, i, caption);

    // setText above auto-sized the caption, so the middle picture gets exactly the caption's
    // width.
    s.setWidth(a.center, i, s.width(a.caption, i));
    const int centerLeft = left + s.width(a.left, i);
    s.setLeft(a.center, i, centerLeft);
    s.setLeft(a.caption, i, centerLeft);
    s.setLeft(a.right, i, centerLeft + s.width(a.center, i));

    s.setWidth(a.centerLit, i, s.width(a.center, i));
    s.setLeft(a.centerLit, i, centerLeft);
    s.setLeft(a.leftLit, i, left);
    s.setLeft(a.rightLit, i, s.left(a.right, i));
    s.setWidth(a.mouse, i, s.width(a.left, i) + s.width(a.right, i) + s.width(a.center, i));
}

void RibbonModel::bringItemUp(const ItemArrays &a, int i)
{
    for (Id id : a.upward())
        m_stack.bringToTop(id, i);
}

void RibbonModel::LayoutTabs()
{
    RibbonStack &s = m_stack;
    // Old copies are removed first. createCopy would otherwise return them as they were, with
    // stale visibility and look, instead of fresh hidden copies of element 0.
    for (int i = 1; i < m_tabCount; ++i) {
        for (Id id : TabItem.all())
            s.removeCopy(id, i);
    }
    for (int i = 0; i < m_tabCount; ++i) {
        placeItem(TabItem, i, s.width(Id::ButtonRibbon), m_tabCaptions[std::size_t(i)]);
        // The caption sits lower than the pictures so its text lies inside the tab.
        s.setTop(Id::Tab_caption, i, 455);
        for (Id id : TabItem.all()) {
            if (id != Id::Tab_caption)
                s.setTop(id, i, 395);
        }
        s.setColor(Id::Tab_caption, i, White);
        s.setVisible(Id::Tab_caption, i, true);
        if (i == 0) {
            // The first tab is drawn as the current one, whatever CurrentTab says.
            for (Id id : TabItem.normal())
                s.setVisible(id, 0, true);
            s.setColor(Id::Tab_caption, 0, Black);
        }
        s.setVisible(Id::TabMouse, i, true);
        bringItemUp(TabItem, i);
    }
    flush();
}

void RibbonModel::LayoutCategories()
{
    RibbonStack &s = m_stack;
    QStringList captions;
    // With no current tab no category is shown. Otherwise the categories whose tab key equals the
    // current tab are shown, in the order they were added.
    if (!m_currentTab.isEmpty()) {
        for (int c = 0; c < m_catCount; ++c) {
            if (m_catTabs[std::size_t(c)] == m_currentTab)
                captions.append(m_catCaptions[std::size_t(c)]);
        }
    }
    // Every category array is reset to element 0 alone and hidden, so an empty list leaves the
    // panel bare.
    for (Id id : CatItem.all()) {
        for (int i = s.highestIndex(id); i >= 1; --i)
            s.removeCopy(id, i);
        s.setVisible(id, 0, false);
    }
    for (int i = 0; i < int(captions.size()); ++i) {
        // The first category starts 120 twips from the left.
        placeItem(CatItem, i, 120, captions[i]);
        for (Id id : CatItem.normal())
            s.setVisible(id, i, true);
        s.setVisible(Id::Cat_Caption, i, true);
        s.setVisible(Id::CatMouse, i, true);
        bringItemUp(CatItem, i);
    }
    flush();
}

void RibbonModel::ClearHoverLooks()
{
    hideHoverLooks(HoverKeep::None, -1);
    flush();
}

void RibbonModel::hideHoverLooks(HoverKeep keep, int keepIndex)
{
    RibbonStack &s = m_stack;
    // Missing indexes are harmless here, because setVisible ignores elements that do not exist.
    for (int j = 0; j <= s.highestIndex(Id::TabMouse); ++j) {
        if (!(keep == HoverKeep::Tab && j == keepIndex))
            setTabHover(j, false);
    }
    for (int j = 0; j <= s.highestIndex(Id::CatMouse); ++j) {
        if (!(keep == HoverKeep::Category && j == keepIndex))
            setCategoryLit(j, false);
    }
    for (int j = 0; j <= s.highestIndex(Id::TBMouse); ++j) {
        if (!(keep == HoverKeep::TopBar && j == keepIndex))
            s.setVisible(Id::RibbonTop_over, j, false);
    }
    if (keep != HoverKeep::Close)
        s.setVisible(Id::Endon, 0, false);
    if (keep != HoverKeep::Minimise)
        s.setVisible(Id::Minon, 0, false);
    // The ribbon button's hover and pressed looks both go unless the pointer is on it.
    if (keep != HoverKeep::RibbonButton) {
        s.setVisible(Id::ButtonRibbonover, 0, false);
        s.setVisible(Id::ButtonRibbonon, 0, false);
    }
}

void RibbonModel::setTabHover(int i, bool shown)
{
    for (Id id : TabItem.lit())
        m_stack.setVisible(id, i, shown);
}

void RibbonModel::setCategoryLit(int i, bool shown)
{
    for (Id id : CatItem.lit())
        m_stack.setVisible(id, i, shown);
}

void RibbonModel::flush()
{
    // Emits only when something actually changed, so no-op updates cause no repaint.
    const QRegion region = m_stack.takeDirty();
    if (!region.isEmpty())
        emit repaintNeeded(region);
}

const RibbonElement *RibbonModel::target(const Target &t) const
{
    // A negative index marks "nothing captured". A captured element removed since then gives
    // nullptr.
    return t.index < 0 ? nullptr : m_stack.find(t.id, t.index);
}

void RibbonModel::pointerMove(QPoint twips, Qt::MouseButtons held)
{
    // While a button is held over a capture, hover follows the captured element rather than what
    // lies under the pointer.
    const RibbonElement *element =
        held != Qt::NoButton && m_captured.index >= 0 ? target(m_captured) : m_stack.hitTest(twips);
    if (element)
        moveOver(*element);
    flush();
}

void RibbonModel::pointerPress(QPoint twips, Qt::MouseButton button, Qt::MouseButtons held,
                               bool doubleClick)
{
    // The first button down starts a new capture, even if the last release never came
    // (a window opened by the program on a press takes it).
    if (m_captured.index < 0 || held == button) {
        m_captured = {};
        if (const RibbonElement *hit = m_stack.hitTest(twips))
            m_captured = {hit->id, hit->index};
        // Only a single left press can later become a click.
        m_clickArmed = button == Qt::LeftButton && !doubleClick;
    }
    const RibbonElement *element = target(m_captured);
    // The ribbon button acts on the press, not the release. A double click does not trigger it.
    if (!doubleClick && element && element->id == Id::ButtonRibbon)
        ribbonButtonDown(); // last step: the program may do anything there
    else
        flush();
}

void RibbonModel::pointerRelease(QPoint twips, Qt::MouseButton button, Qt::MouseButtons stillHeld)
{
    const RibbonElement *element = target(m_captured);
    // Worked out before the capture is cleared. A click needs an armed left press and a release
    // inside the still-visible captured element.
    const bool clicked = element && button == Qt::LeftButton && m_clickArmed && element->visible &&
                         element->place.contains(twips);
    // The capture lasts until every button is up.
    if (stillHeld == Qt::NoButton) {
        m_captured = {};
        m_clickArmed = false;
    }
    if (!element) {
        flush();
        return;
    }
    // Restores the hover look on any release over a capture of the ribbon button, clicked or not.
    if (element->id == Id::ButtonRibbon)
        ribbonButtonUp();
    if (clicked)
        click(*element); // last step: the program may delete the ribbon in it
    else
        flush();
}

QString RibbonModel::toolTipAt(QPoint twips, QRect *area) const
{
    const RibbonElement *hit = m_stack.hitTest(twips);
    if (!hit || hit->toolTip.isEmpty())
        return {};
    // The area is in twips, the same as the element's place.
    if (area)
        *area = hit->place;
    return hit->toolTip;
}

void RibbonModel::selectTab(int i)
{
    // Checking for the mouse element refuses tabs that were added but not yet laid out.
    if (i >= 0 && i < m_tabCount && m_stack.find(Id::TabMouse, i))
        tabClick(i);
}

void RibbonModel::pressTopButton(int i)
{
    if (i >= 0 && i < m_topCount)
        topBarClick(i);
}

void RibbonModel::pressMinimise()
{
    minimiseClick();
}

void RibbonModel::pressClose()
{
    closeClick();
}

void RibbonModel::pressRibbonButton()
{
    if (m_host)
        m_host->OpenForumPage();
}

// The current tab is taken as the first one whose normal centre picture is visible.
int RibbonModel::currentTabIndex() const
{
    for (int i = 0; i <= m_stack.highestIndex(Id::Tab_center); ++i) {
        if (m_stack.isVisible(Id::Tab_center, i))
            return i;
    }
    return -1;
}

void RibbonModel::setToolTip(RibbonElementId id, int index, const QString &toolTip)
{
    m_stack.setToolTip(id, index, toolTip);
}

void RibbonModel::moveOver(const RibbonElement &element)
{
    RibbonStack &s = m_stack;
    const int i = element.index;
    switch (element.id) {
    case Id::Barra:
    case Id::Barra2:
    case Id::BarraLeft:
    case Id::BarraRight:
        hideHoverLooks(HoverKeep::None, -1);
        break;
    case Id::TabMouse:
        hideHoverLooks(HoverKeep::Tab, i);
        // The current tab keeps its look; any other tab lights up.
        if (!s.isVisible(Id::Tab_center, i))
            setTabHover(i, true);
        break;
    case Id::CatMouse:
        hideHoverLooks(HoverKeep::Category, i);
        // A selected category already shows its lit look, so hovering changes nothing on it.
        if (!s.isVisible(Id::Cat_Center_on, i))
            setCategoryLit(i, true);
        break;
    case Id::TBMouse:
        hideHoverLooks(HoverKeep::TopBar, i);
        s.setVisible(Id::RibbonTop_over, i, true);
        break;
    case Id::Minoff:
        hideHoverLooks(HoverKeep::Minimise, -1);
        s.setVisible(Id::Minon, 0, true);
        break;
    case Id::Endoff:
        hideHoverLooks(HoverKeep::Close, -1);
        s.setVisible(Id::Endon, 0, true);
        break;
    // The pointer over the ribbon button shows the hover look, not the pressed one.
    case Id::ButtonRibbon:
        hideHoverLooks(HoverKeep::RibbonButton, -1);
        s.setVisible(Id::ButtonRibbonover, 0, true);
        s.setVisible(Id::ButtonRibbonon, 0, false);
        break;
    default:
        break; // captions, title, logo and covered pictures take no events
    }
}

// Minon and Endon lie above Minoff and Endoff. A press after hovering therefore hits the "on"
// picture, which is why those ids are matched here.
void RibbonModel::click(const RibbonElement &element)
{
    switch (element.id) {
    case Id::TabMouse:
        tabClick(element.index);
        break;
    case Id::CatMouse:
        categoryClick(element.index);
        break;
    case Id::TBMouse:
        topBarClick(element.index);
        break;
    case Id::Minon:
        minimiseClick();
        break;
    case Id::Endon:
        closeClick();
        break;
    default:
        flush();
        break;
    }
}

// The pressed look is flushed before the host is called, because the host may do anything,
// including deleting the ribbon.
void RibbonModel::ribbonButtonDown()
{
    m_stack.setVisible(Id::ButtonRibbonover, 0, false);
    m_stack.setVisible(Id::ButtonRibbonon, 0, true);
    flush();
    if (m_host)
        m_host->OpenForumPage();
}

void RibbonModel::ribbonButtonUp()
{
    m_stack.setVisible(Id::ButtonRibbonover, 0, true);
    m_stack.setVisible(Id::ButtonRibbonon, 0, false);
}

void RibbonModel::tabClick(int i)
{
    RibbonStack &s = m_stack;
    // Every tab is reset to unlit, unselected and white first, then the chosen one is drawn as
    // current.
    for (int j = 0; j <= s.highestIndex(Id::TabMouse); ++j) {
        setTabHover(j, false);
        for (Id id : TabItem.normal())
            s.setVisible(id, j, false);
        s.setColor(Id::Tab_caption, j, White);
    }
    s.setColor(Id::Tab_caption, i, Black);
    for (Id id : TabItem.normal())
        s.setVisible(id, i, true);
    // m_currentTab must be set before LayoutCategories, which filters categories by it.
    m_currentTab = m_tabIds[std::size_t(i)];
    LayoutCategories();
    // The site number starts at 1; for example, tab 0 gives "1". The text is built before any
    // signal in case the model is deleted.
    m_state->SelectedSite = i + 1;
    const QString site = QString::number(m_state->SelectedSite);
    flush();
    // A receiver of currentTabChanged may delete the model; the host is then not called.
    const QPointer<RibbonModel> alive(this);
    emit currentTabChanged(i);
    if (alive && m_host)
        m_host->ApplySiteTab(site);
}

void RibbonModel::categoryClick(int i)
{
    for (int j = 0; j <= m_stack.highestIndex(Id::CatMouse); ++j)
        setCategoryLit(j, false);
    setCategoryLit(i, true);
    // The category is stored as a decimal text starting at 1, for example "3" for index 2.
    m_state->SelectedCategory = QString::number(i + 1);
    const QString site = QString::number(m_state->SelectedSite);
    const QString category = m_state->SelectedCategory;
    flush();
    if (m_host)
        m_host->RunCategoryCommand(site, category);
}

void RibbonModel::topBarClick(int i)
{
    flush();
    // Copies are taken before the signal, since the model may be gone after it.
    const QString id = m_topIds[std::size_t(i)];
    const QString caption = m_topCaptions[std::size_t(i)];
    // A receiver of the event may delete the ribbon; the command then is not run here.
    const QPointer<RibbonModel> alive(this);
    emit TopButtonClick(id, caption);
    if (alive && m_host)
        m_host->RunTopBarCommand(id);
}

void RibbonModel::minimiseClick()
{
    flush();
    const QPointer<RibbonModel> alive(this);
    if (m_host)
        m_host->MinimiseWindow();
    // MinimiseWindow may delete the ribbon; the hover look is cleared only if it still exists.
    if (!alive)
        return;
    m_stack.setVisible(Id::Minon, 0, false);
    flush();
}

void RibbonModel::closeClick()
{
    // The hover look is cleared before the host is called, because after CloseProgram the model
    // may no longer exist.
    m_stack.setVisible(Id::Endon, 0, false);
    flush();
    if (m_host)
        m_host->CloseProgram();
}
