#pragma once

#include <QSize>
#include <QString>

#include <optional>

// What pinning the container's size replaced: its own size limits, put back when it
// closes. The window-procedure hook of other platforms becomes this on Qt.
struct WindowSizeLimits {
    QSize minimum;
    QSize maximum;
};

// The state every window and module shares for the whole run. It lives here, at the
// bottom of the library graph, so that the road and the services can read it without
// depending on the shell that owns the one instance.
struct AppState final {
    int SelectedSite = 1;
    bool RequestPending = false;
    bool OfflineAccepted = false;
    QString SelectedCategory; // empty until a ribbon category is clicked
    std::optional<WindowSizeLimits> PrevWndProc;
};
