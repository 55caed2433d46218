#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

// Keeps a window of the frame off the taskbar and the pager (_NET_WM_STATE_SKIP_TASKBAR
// and _NET_WM_STATE_SKIP_PAGER), so that the program has one taskbar entry. Call it when
// the window is about to be shown: the window manager reads the state when it maps the
// window and forgets it when the window is hidden. Nothing happens off X11.
void KeepOffTaskbar(QWidget *window);

// Puts the window directly under the sibling in the window manager's stacking order,
// through _NET_RESTACK_WINDOW as a pager would ask for it: a raise from the program
// itself makes some window managers flag the window as demanding attention, which puts
// it back on the taskbar. False off X11 or when the window manager does not take it.
bool StackUnder(QWidget *window, QWidget *sibling);

// Calls changed, from the event loop, each time the window manager's stacking order
// changes. A window manager raises a window that has the keyboard already without telling
// the program: this is how the program learns of it. Nothing off X11. The watch ends when
// the returned object is deleted.
std::unique_ptr<QObject> WatchStacking(std::function<void()> changed);

// Whether the windows are stacked bottom to top in this order with nothing between them,
// as the window manager tells; also true where it does not tell.
bool StackedTogether(const QList<QWidget *> &bottomToTop);
