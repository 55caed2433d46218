#pragma once

#include "downloadviews.h"

#include <QObject>

struct AppState;
class ClipboardText;
class DownloadRequest;
class EventPump;
class MessageBoxes;

// The buttons beside the request list ("Get", "Del", "Clr") and the two example
// buttons, which fill the address box with a sample watch page and request it.
class RequestList final : public QObject {
    Q_OBJECT
public:
    RequestList(AppState &state, DownloadRequest &request, MessageBoxes &messages,
                ClipboardText &clipboard, EventPump &pump, const DownloadViews &views,
                QObject *parent = nullptr);

    void cmdList_Click(int Index);
    void isButton1_Click(int Index);

    // The example watch pages of the two example buttons, and their sites.
    static QString exampleAddress(int Index);
    static int exampleSite(int Index);

private:
    void busyMessage();

    AppState &m_state;
    DownloadRequest &m_request;
    MessageBoxes &m_messages;
    ClipboardText &m_clipboard;
    EventPump &m_pump;
    DownloadViews m_views;
};
