/*
 * Shows the ribbon to assistive technology as a tool bar holding a tab list with one page tab per
 * ribbon tab, then the top-bar buttons, the ribbon button, minimise and close. A factory,
 * installed once, makes a RibbonAccessible for an ACPRibbon; it makes RibbonItem children on
 * demand, registers them, keeps their ids by kind and index and deletes them with itself. Each
 * item reads its name, place and state from the ribbon when asked, so it follows layout and tab
 * changes, and queues its press action to the ribbon. NotifyCurrentTab and NotifyRibbonFocus send
 * selection and focus events for the tab items.
 */
#include "ribbonaccessibility.h"

#include "acpribbon.h"
#include "twips.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QPointer>
#include <QWindow>

#include <map>
#include <utility>

namespace {

using Id = RibbonElementId;

// Together with an index, a Kind names one item; every kind but Tab and TopButton uses index 0.
enum class Kind { TabList, Tab, TopButton, RibbonButton, Minimise, Close };

// The context "ACPRibbon" puts these strings with the ribbon class's own tr() strings.
QString trRibbon(const char *text)
{
    return QCoreApplication::translate("ACPRibbon", text);
}

class RibbonAccessible;

// One item of the ribbon; it has no object of its own, only its place in the ribbon.
class RibbonItem final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The owner is not owned; m_ribbon is a QPointer, so the item turns invalid once the ribbon is
    // gone.
    RibbonItem(ACPRibbon *ribbon, RibbonAccessible *owner, Kind kind, int index)
        : m_ribbon(ribbon)
        , m_owner(owner)
        , m_kind(kind)
        , m_index(index)
    {
    }

    Kind kind() const { return m_kind; }
    int index() const { return m_index; }

    bool isValid() const override;
    // With no object, Qt knows the item only through its registered interface.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        // The handle of the ribbon's top-level window, or null once the ribbon is gone.
        return m_ribbon ? m_ribbon->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Every item but the tab list offers the press action.
        return type == QAccessible::ActionInterface && m_kind != Kind::TabList
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }
    QStringList actionNames() const override
    {
        return m_kind == Kind::TabList ? QStringList{} : QStringList{pressAction()};
    }
    void doAction(const QString &name) override;
    QStringList keyBindingsForAction(const QString &name) const override;

private:
    // Read from the ribbon's element stack in twips; rect() converts it to screen pixels.
    QRect place() const; // twips
    QPointer<ACPRibbon> m_ribbon;
    RibbonAccessible *m_owner;
    Kind m_kind;
    int m_index;
};

// The ribbon itself: a tool bar whose children are made on demand and kept, so that
// assistive technology sees one object for each item for as long as the ribbon lives.
class RibbonAccessible final : public QAccessibleWidget {
public:
    explicit RibbonAccessible(ACPRibbon *ribbon)
        : QAccessibleWidget(ribbon, QAccessible::ToolBar)
    {
    }
    // Unregisters and deletes every item this object made.
    ~RibbonAccessible() override
    {
        for (const auto &[key, id] : m_items)
            QAccessible::deleteAccessibleInterface(id);
    }
    ACPRibbon *ribbon() const { return static_cast<ACPRibbon *>(widget()); }

    // A kind and index that were asked for before get the same interface back, so assistive
    // technology sees a stable object; m_items is mutable so this const lookup can fill it.
    RibbonItem *item(Kind kind, int index) const
    {
        const auto key = std::make_pair(int(kind), index);
        const auto found = m_items.find(key);
        if (found != m_items.end())
            return static_cast<RibbonItem *>(QAccessible::accessibleInterface(found->second));
        auto *made = new RibbonItem(ribbon(), const_cast<RibbonAccessible *>(this), kind, index);
        m_items.emplace(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    // Children: the tab list, the top-bar buttons, the ribbon button, minimise, close.
    int childCount() const override { return ribbon()->TopCount() + 4; }
    // With 3 top buttons: 0 is the tab list, 1 to 3 the buttons, 4 the ribbon button, 5 minimise,
    // 6 close; anything else is null.
    QAccessibleInterface *child(int index) const override
    {
        const int top = ribbon()->TopCount();
        if (index == 0)
            return item(Kind::TabList, 0);
        if (index >= 1 && index <= top)
            return item(Kind::TopButton, index - 1);
        if (index == top + 1)
            return item(Kind::RibbonButton, 0);
        if (index == top + 2)
            return item(Kind::Minimise, 0);
        if (index == top + 3)
            return item(Kind::Close, 0);
        return nullptr;
    }
    // Pointers compare equal because child() returns the cached item for each index.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child)
                return i;
        }
        return -1;
    }
    // x and y are screen coordinates, matching the items' global rects; inside the tab list, the
    // tab under the point is preferred.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *c = child(i);
            if (c->rect().contains(x, y))
                return c->childAt(x, y) ? c->childAt(x, y) : c;
        }
        return nullptr;
    }
    // Focus is reported on the current tab only while the ribbon holds the keyboard focus.
    QAccessibleInterface *focusChild() const override
    {
        const int current = ribbon()->currentTabIndex();
        return ribbon()->hasFocus() && current >= 0 ? item(Kind::Tab, current) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        // Without an accessible name set, the ribbon's caption names it.
        if (t == QAccessible::Name && ribbon()->accessibleName().isEmpty())
            return ribbon()->Caption();
        return QAccessibleWidget::text(t);
    }

private:
    mutable std::map<std::pair<int, int>, QAccessible::Id> m_items;
};

// Tab and top-button items turn invalid once the counts drop below their index; the rest stay
// valid while the ribbon exists.
bool RibbonItem::isValid() const
{
    if (!m_ribbon)
        return false;
    switch (m_kind) {
    case Kind::Tab:
        return m_index < m_ribbon->TabCount();
    case Kind::TopButton:
        return m_index < m_ribbon->TopCount();
    default:
        return true;
    }
}

QAccessibleInterface *RibbonItem::parent() const
{
    // Tabs sit under the tab list; every other item sits under the ribbon.
    if (m_kind == Kind::Tab)
        return m_owner->item(Kind::TabList, 0);
    return m_owner;
}

int RibbonItem::childCount() const
{
    // Only the tab list has children, one per tab.
    return m_kind == Kind::TabList && m_ribbon ? m_ribbon->TabCount() : 0;
}

QAccessibleInterface *RibbonItem::child(int index) const
{
    if (m_kind != Kind::TabList || index < 0 || index >= childCount())
        return nullptr;
    return m_owner->item(Kind::Tab, index);
}

int RibbonItem::indexOfChild(const QAccessibleInterface *child) const
{
    // Compared only by pointer, so an interface of another type never matches.
    const auto *item = static_cast<const RibbonItem *>(child);
    for (int i = 0; i < childCount(); ++i) {
        if (this->child(i) == item)
            return i;
    }
    return -1;
}

QAccessibleInterface *RibbonItem::childAt(int x, int y) const
{
    for (int i = 0; i < childCount(); ++i) {
        if (child(i)->rect().contains(x, y))
            return child(i);
    }
    return nullptr;
}

// The tab list's place is the union of every tab's place, empty when there are no tabs.
QRect RibbonItem::place() const
{
    const RibbonStack &s = m_ribbon->elements();
    switch (m_kind) {
    case Kind::TabList: {
        QRect all;
        for (int i = 0; i < m_ribbon->TabCount(); ++i)
            all |= s.placeOf(Id::TabMouse, i);
        return all;
    }
    case Kind::Tab:
        return s.placeOf(Id::TabMouse, m_index);
    case Kind::TopButton:
        return s.placeOf(Id::TBMouse, m_index);
    case Kind::RibbonButton:
        return s.placeOf(Id::ButtonRibbon);
    case Kind::Minimise:
        return s.placeOf(Id::Minoff);
    case Kind::Close:
        return s.placeOf(Id::Endoff);
    }
    return {};
}

QRect RibbonItem::rect() const
{
    if (!isValid())
        return {};
    const QRect twips = place();
    const QRect pixels = twipsRect(twips.left(), twips.top(), twips.width(), twips.height());
    // Mapped to the screen, as Qt expects of an accessible rect.
    return QRect(m_ribbon->mapToGlobal(pixels.topLeft()), pixels.size());
}

QString RibbonItem::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    // The first key binding, so the first tab reports Alt+1.
    if (t == QAccessible::Accelerator) {
        const QStringList keys = keyBindingsForAction(pressAction());
        return keys.value(0);
    }
    // Every other text kind is empty.
    if (t != QAccessible::Name)
        return {};
    switch (m_kind) {
    case Kind::TabList:
        return trRibbon("Video sites");
    case Kind::Tab:
        return m_ribbon->TabCaptions()[std::size_t(m_index)];
    case Kind::TopButton:
        return m_ribbon->TopCaptions()[std::size_t(m_index)];
    case Kind::RibbonButton:
        return trRibbon("Forum page");
    case Kind::Minimise:
        return m_ribbon->windowButtonName(false);
    case Kind::Close:
        return m_ribbon->windowButtonName(true);
    }
    return {};
}

QAccessible::Role RibbonItem::role() const
{
    switch (m_kind) {
    case Kind::TabList:
        return QAccessible::PageTabList;
    case Kind::Tab:
        return QAccessible::PageTab;
    default:
        return QAccessible::Button;
    }
}

QAccessible::State RibbonItem::state() const
{
    QAccessible::State s;
    // An invalid item reports nothing but invalid.
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    if (!m_ribbon->isVisible())
        s.invisible = true;
    if (m_kind == Kind::Tab) {
        const bool current = m_ribbon->currentTabIndex() == m_index;
        s.selectable = true;
        s.selected = current;
        s.focusable = true;
        // Focused only when it is the current tab and the ribbon has the focus.
        s.focused = current && m_ribbon->hasFocus();
    }
    return s;
}

void RibbonItem::doAction(const QString &name)
{
    if (name != pressAction() || !isValid())
        return;
    // Copied so the queued call never touches this item, which may be deleted by then.
    const Kind kind = m_kind;
    const int index = m_index;
    // Later, as a click comes: the command may close the window the ribbon sits in.
    QMetaObject::invokeMethod(
        m_ribbon.data(),
        [ribbon = m_ribbon, kind, index] {
            // The ribbon may have been deleted between queueing and running.
            if (!ribbon)
                return;
            switch (kind) {
            case Kind::Tab:
                ribbon->selectTab(index);
                break;
            case Kind::TopButton:
                ribbon->pressTopButton(index);
                break;
            case Kind::RibbonButton:
                ribbon->pressRibbonButton();
                break;
            case Kind::Minimise:
                ribbon->pressMinimise();
                break;
            case Kind::Close:
                ribbon->pressClose();
                break;
            case Kind::TabList:
                break;
            }
        },
        Qt::QueuedConnection);
}

QStringList RibbonItem::keyBindingsForAction(const QString &name) const
{
    if (name != pressAction() || !isValid())
        return {};
    QKeySequence keys;
    // Tabs 0 to 8 match the Alt shortcuts that the ribbon makes for its first nine tabs.
    if (m_kind == Kind::Tab && m_index < 9)
        keys = QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + m_index));
    else if (m_kind == Kind::TopButton)
        keys = m_ribbon->topButtonShortcut(m_index);
    else if (m_kind == Kind::Minimise || m_kind == Kind::Close)
        keys = m_ribbon->windowButtonShortcut(m_kind == Kind::Close);
    // With no key sequence bound, the list is empty.
    return keys.isEmpty() ? QStringList{} : QStringList{keys.toString(QKeySequence::NativeText)};
}

QAccessibleInterface *ribbonFactory(const QString &className, QObject *object)
{
    // Other class names get null, leaving them to other factories.
    if (className == QLatin1String("ACPRibbon"))
        return new RibbonAccessible(static_cast<ACPRibbon *>(object));
    return nullptr;
}

RibbonAccessible *accessibleOf(ACPRibbon *ribbon)
{
    // The ribbon's interface comes from the factory above, so it is a RibbonAccessible.
    return static_cast<RibbonAccessible *>(QAccessible::queryAccessibleInterface(ribbon));
}

} // namespace

void InstallRibbonAccessibility()
{
    // Installed once, however many ribbons are made.
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(ribbonFactory);
    }
}

void NotifyCurrentTab(ACPRibbon *ribbon, int previous, int current)
{
    // Nothing is sent while no assistive technology listens.
    if (!QAccessible::isActive())
        return;
    RibbonAccessible *accessible = accessibleOf(ribbon);
    if (!accessible)
        return;
    QAccessible::State selected;
    selected.selected = true;
    for (int tab : {previous, current}) {
        // An index of -1, as before the first tab is chosen, or one past the tabs is skipped.
        if (tab < 0 || tab >= ribbon->TabCount())
            continue;
        // The selected flag names which state changed, for both the old and the new tab.
        QAccessibleStateChangeEvent changed(accessible->item(Kind::Tab, tab), selected);
        QAccessible::updateAccessibility(&changed);
    }
    // A focused ribbon moves its reported focus to the new tab as well.
    if (ribbon->hasFocus())
        NotifyRibbonFocus(ribbon);
}

void NotifyRibbonFocus(ACPRibbon *ribbon)
{
    if (!QAccessible::isActive())
        return;
    RibbonAccessible *accessible = accessibleOf(ribbon);
    const int current = ribbon->currentTabIndex();
    if (!accessible || current < 0)
        return;
    // The focus event names the current tab's item rather than the ribbon.
    QAccessibleEvent focus(accessible->item(Kind::Tab, current), QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}
