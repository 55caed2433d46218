#pragma once

class QWidget;

// Keeps a window of the frame off the taskbar and the pager (_NET_WM_STATE_SKIP_TASKBAR
// and _NET_WM_STATE_SKIP_PAGER), so that the program has one taskbar entry. Call it when
// the window is about to be shown: the window manager reads the state when it maps the
// window and forgets it when the window is hidden. Nothing happens off X11.
void KeepOffTaskbar(QWidget *window);
