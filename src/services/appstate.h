#pragma once

#include <QString>

// The state every window and module shares for the whole run. It lives here, at the
// bottom of the library graph, so that retrieval and services can read it without
// depending on the shell that owns the one instance.
struct AppState final {
    int SelectedSite = 1;
    bool RequestPending = false;
    bool OfflineAccepted = false;
    QString SelectedCategory; // empty until a ribbon category is clicked
};
