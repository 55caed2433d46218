#pragma once

#include "downloadviews.h"

#include <QObject>

struct AppState;
class Browser;
class Connectivity;
class CurrentRequest;
class DownloadList;
class EventPump;
class MessageBoxes;

// The Download button's click: validate the address, settle the connection question,
// check it against the selected site, reset the hidden browser, start the page load and
// put the address at the top of the request list. The page load is a request run's. Enter in the
// address box, the list's "Get" and the example buttons run the same handler.
class DownloadRequest final : public QObject {
    Q_OBJECT
public:
    DownloadRequest(AppState &state, Browser &browser, CurrentRequest &request,
                    MessageBoxes &messages, Connectivity &connectivity, EventPump &pump,
                    const DownloadViews &views, QObject *parent = nullptr);

    void cmdDownload_Click();
    void StartPageLoad(const QString &address);
    // The downloads list: a video saved already is offered to open, and a request waits
    // while the list's saves are as many as run at once.
    void setList(DownloadList *list) { m_list = list; }

private:
    AppState &m_state;
    Browser &m_browser;
    CurrentRequest &m_request;
    MessageBoxes &m_messages;
    Connectivity &m_connectivity;
    EventPump &m_pump;
    DownloadViews m_views;
    DownloadList *m_list = nullptr;
};
