#pragma once

#include "downloadviews.h"

#include <QObject>
#include <QString>

struct AppState;
class EventPump;

// The site chosen on the ribbon and the format buttons it offers. A chosen format
// button stands 75 twips further left than the others.
class SiteTabs final : public QObject {
    Q_OBJECT
public:
    SiteTabs(AppState &state, EventPump &pump, const DownloadViews &views,
             QObject *parent = nullptr);

    void ApplySiteTab(const QString &key);
    void FileType_Click(int Index);

private:
    AppState &m_state;
    EventPump &m_pump;
    DownloadViews m_views;
};
