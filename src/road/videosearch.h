#pragma once

#include <QObject>

struct AppState;
class Connectivity;
class EventPump;
class ExternalBrowser;
class MessageBoxes;
class QLineEdit;

// Opens the selected site's search page, with the words exactly as typed (percent-encoded,
// so that "&" or "#" among them cannot cut the query short), in the external browser.
class VideoSearch final : public QObject {
    Q_OBJECT
public:
    VideoSearch(AppState &state, MessageBoxes &messages, Connectivity &connectivity,
                ExternalBrowser &browser, EventPump &pump, QLineEdit *TxtSearch,
                QObject *parent = nullptr);

    void cmdSearch_Click();

private:
    AppState &m_state;
    MessageBoxes &m_messages;
    Connectivity &m_connectivity;
    ExternalBrowser &m_browser;
    EventPump &m_pump;
    QLineEdit *m_box;
};
