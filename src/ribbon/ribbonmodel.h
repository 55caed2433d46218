#pragma once

#include "appstate.h"
#include "ribbonelements.h"
#include "ribbonpictures.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <array>

class RibbonHost;
struct ItemArrays;

// The ribbon's state, layout and mouse handling, free of widgets: it works on the
// element stack in twips and is driven by pointer positions in twips. ACPRibbon puts it
// on the screen.
class RibbonModel final : public QObject {
    Q_OBJECT

public:
    static constexpr int SlotCount = 31;
    static constexpr int ControlHeight = 2130;
    static constexpr int TopCellWidth = 330;
    using Slots = std::array<QString, SlotCount>;

    explicit RibbonModel(int controlWidth, qreal pictureDpr = 1.0, QObject *parent = nullptr);

    // Neither is owned. Without a host the calls into the program are left out; without
    // a state the model writes a private one.
    void setHost(RibbonHost *host) { m_host = host; }
    void setAppState(AppState *state) { m_state = state ? state : &m_ownState; }

    const Slots &TabIDs() const { return m_tabIds; }
    const Slots &TabCaptions() const { return m_tabCaptions; }
    const Slots &CatIDs() const { return m_catIds; }
    const Slots &CatTabs() const { return m_catTabs; }
    const Slots &CatCaptions() const { return m_catCaptions; }
    const Slots &TopIDs() const { return m_topIds; }
    const Slots &TopCaptions() const { return m_topCaptions; }
    int TabCount() const { return m_tabCount; }
    int CatCount() const { return m_catCount; }
    int TopCount() const { return m_topCount; }
    QString CurrentTab() const { return m_currentTab; }

    QString Caption() const { return m_caption; }
    // Stores the title only; the control re-places it by LayoutFrame.
    void storeCaption(const QString &caption) { m_caption = caption; }
    QImage Picture() const;
    void setPicture(const QImage &picture);

    // A 32nd item of a kind is refused and changes nothing.
    void AddTab(const QString &zID, const QString &zCaption);
    void AddCat(const QString &zID, const QString &zTab, const QString &zCaption);
    void AddTopButton(const QString &zID, const QString &zCaption, const QImage &zPicture);

    // The control's width in twips; LayoutFrame fits the frame to it.
    int controlWidth() const { return m_width; }
    void setControlWidth(int twips) { m_width = twips; }
    void LayoutFrame();
    void LayoutTabs();
    void LayoutCategories();
    void ClearHoverLooks();

    // Pointer input in twips, relative to the control; `held` and `stillHeld` are the
    // buttons down after the event. A press captures the element under it: moves with buttons held
    // and the release go to that element, and a click is a left press and release over the same
    // element. A double click's second press raises no press and no click.
    void pointerMove(QPoint twips, Qt::MouseButtons held);
    void pointerPress(QPoint twips, Qt::MouseButton button, Qt::MouseButtons held,
                      bool doubleClick);
    void pointerRelease(QPoint twips, Qt::MouseButton button, Qt::MouseButtons stillHeld);
    // Tool tip and its area (twips) for the element under the point, if it has one.
    QString toolTipAt(QPoint twips, QRect *area) const;

    // The same steps as the clicks, for the keyboard and assistive technology. An index
    // out of range does nothing.
    void selectTab(int i);
    void pressTopButton(int i);
    void pressMinimise();
    void pressClose();
    // The ribbon button's call into the program, without its pressed look.
    void pressRibbonButton();
    // The tab drawn as the current one, -1 while there is none.
    int currentTabIndex() const;
    void setToolTip(RibbonElementId id, int index, const QString &toolTip);

    const RibbonStack &elements() const { return m_stack; }
    const RibbonPictures &pictures() const { return m_pictures; }

signals:
    void TopButtonClick(const QString &ID, const QString &Caption);
    // A tab became the current one, by any means; raised before the program hears of it.
    void currentTabChanged(int index);
    // Area of the control, in logical pixels, whose look changed.
    void repaintNeeded(const QRegion &pixels);

private:
    struct Target {
        RibbonElementId id = RibbonElementId::Barra2;
        int index = -1; // -1: nothing
    };
    enum class HoverKeep { None, Tab, Category, TopBar, Minimise, Close, RibbonButton };

    void createElements();
    void flush();
    const RibbonElement *target(const Target &t) const;
    void hideHoverLooks(HoverKeep keep, int keepIndex);
    void setTabHover(int i, bool shown);
    void setCategoryLit(int i, bool shown);
    void placeItem(const ItemArrays &arrays, int i, int firstLeft, const QString &caption);
    void bringItemUp(const ItemArrays &arrays, int i);

    void moveOver(const RibbonElement &element);
    void click(const RibbonElement &element);
    void ribbonButtonDown();
    void ribbonButtonUp();
    void tabClick(int i);
    void categoryClick(int i);
    void topBarClick(int i);
    void minimiseClick();
    void closeClick();

    RibbonPictures m_pictures;
    RibbonStack m_stack;
    RibbonHost *m_host = nullptr;
    AppState m_ownState;
    AppState *m_state = &m_ownState;

    Slots m_tabIds, m_tabCaptions;
    Slots m_catIds, m_catTabs, m_catCaptions;
    Slots m_topIds, m_topCaptions;
    int m_tabCount = 0;
    int m_catCount = 0;
    int m_topCount = 0;
    QString m_currentTab;
    QString m_caption;
    int m_width = 0;

    Target m_captured;
    bool m_clickArmed = false;
};
