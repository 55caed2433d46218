/*
 * Works on an X11 window manager through the application's XCB connection: keeping windows off the
 * taskbar and pager, restacking one window under another, watching the stacking list and checking
 * that windows sit together in it. Each function first asks Qt for the X11 native interface and
 * falls back quietly without it, as under Wayland; a build without XCB gets stubs with the same
 * fallback results. Atoms are looked up by name on every call, each a round trip to the server.
 */
#include "x11hints.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>

#ifdef REELCATCH_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// With only_if_exists 0 the server creates an absent atom, so XCB_ATOM_NONE comes back only when
// no reply arrives; XCB mallocs the reply, and free of null does nothing.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

} // namespace

void KeepOffTaskbar(QWidget *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skip[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                               atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == xcb_atom_t(XCB_ATOM_NONE) || skip[0] == xcb_atom_t(XCB_ATOM_NONE) ||
        skip[1] == xcb_atom_t(XCB_ATOM_NONE))
        return;
    // Added to what the window states already; Qt merges its own states with these when
    // it maps the window.
    std::vector<xcb_atom_t> states;
    // Up to 1024 32-bit values of the current state; the length is in bytes, hence the division by
    // four.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            states.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    // Each skip atom is added only if absent, so repeated shows keep one copy; the merged list
    // then replaces the property.
    for (xcb_atom_t a : skip) {
        if (std::find(states.begin(), states.end(), a) == states.end())
            states.push_back(a);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
    xcb_flush(connection);
}

bool StackUnder(QWidget *window, QWidget *sibling)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Hidden windows are not asked about; false means no request went out.
    if (!x11 || !x11->connection() || !window->isVisible() || !sibling->isVisible())
        return false;
    xcb_connection_t *connection = x11->connection();
    const xcb_atom_t restack = atom(connection, "_NET_RESTACK_WINDOW");
    const xcb_atom_t supported = atom(connection, "_NET_SUPPORTED");
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (restack == xcb_atom_t(XCB_ATOM_NONE) || !screen)
        return false;
    // Sent only when the root's _NET_SUPPORTED lists _NET_RESTACK_WINDOW; with no reply, offered
    // stays false.
    bool offered = false;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, screen->root, supported, XCB_ATOM_ATOM, 0, 4096);
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        offered = std::find(values, values + count, restack) != values + count;
        std::free(reply);
    }
    if (!offered)
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = restack;
    message.data.data32[0] = 2; // as a pager asks: the user's own request
    message.data.data32[1] = xcb_window_t(sibling->winId());
    message.data.data32[2] = XCB_STACK_MODE_BELOW;
    // Client messages to the window manager go to the root with these masks; true says the request
    // went out, not that the order changed.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
    return true;
}

namespace {

class StackingWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    StackingWatch(xcb_connection_t *connection, xcb_window_t root, std::function<void()> changed)
        : m_root(root)
        , m_stacking(atom(connection, "_NET_CLIENT_LIST_STACKING"))
        , m_changed(std::move(changed))
    {
        // The root's property changes reach only the clients that ask for them; Qt asks
        // for some of its own, which stay asked for.
        const xcb_get_window_attributes_cookie_t cookie =
            xcb_get_window_attributes(connection, root);
        // your_event_mask is this client's selection on the root, which the change below replaces,
        // so it is merged in; with no reply only property changes are selected.
        uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        if (xcb_get_window_attributes_reply_t *reply =
                xcb_get_window_attributes_reply(connection, cookie, nullptr)) {
            mask |= reply->your_event_mask;
            std::free(reply);
        }
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        qApp->installNativeEventFilter(this);
    }
    ~StackingWatch() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || m_stacking == xcb_atom_t(XCB_ATOM_NONE))
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks an event sent by another client; masking it lets such property
        // notifications count as well.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *property = static_cast<const xcb_property_notify_event_t *>(message);
        if (property->window == m_root && property->atom == m_stacking)
            QMetaObject::invokeMethod(this, m_changed, Qt::QueuedConnection);
        return false;
    }

private:
    xcb_window_t m_root;
    xcb_atom_t m_stacking;
    std::function<void()> m_changed;
};

} // namespace

// Null without X11 or a screen; otherwise the filter stays installed as long as the returned
// object lives. The first screen in the setup is watched.
std::unique_ptr<QObject> WatchStacking(std::function<void()> changed)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return {};
    xcb_connection_t *connection = x11->connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return {};
    return std::make_unique<StackingWatch>(connection, screen->root, std::move(changed));
}

// True when the windows sit next to each other, in the given order, in the bottom-to-top stacking
// list. For a list a, c, b, d: c, b, d is true (places 1, 2, 3) and b, c is false (c at 1, not 3).
// No X11, no property or an empty list give true.
bool StackedTogether(const QList<QWidget *> &bottomToTop)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return true;
    xcb_connection_t *connection = x11->connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t stacking = atom(connection, "_NET_CLIENT_LIST_STACKING");
    if (!screen || stacking == xcb_atom_t(XCB_ATOM_NONE))
        return true;
    std::vector<xcb_window_t> order;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, screen->root, stacking, XCB_ATOM_WINDOW, 0, 65536);
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        const auto *values = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        order.assign(values, values + xcb_get_property_value_length(reply) / 4);
        std::free(reply);
    }
    if (order.empty())
        return true;
    auto at = order.end();
    for (QWidget *window : bottomToTop) {
        const auto found = std::find(order.begin(), order.end(), xcb_window_t(window->winId()));
        // at starts at end(), so the first window may be anywhere; a window absent from the list
        // gives false.
        if (found == order.end() || (at != order.end() && found != at + 1))
            return false;
        at = found;
    }
    return true;
}

#else

// Without XCB: no taskbar hint, no watcher, every stack counted together and no restack requested.
void KeepOffTaskbar(QWidget *) {}

std::unique_ptr<QObject> WatchStacking(std::function<void()>)
{
    return {};
}

bool StackedTogether(const QList<QWidget *> &)
{
    return true;
}

bool StackUnder(QWidget *, QWidget *)
{
    return false;
}

#endif
