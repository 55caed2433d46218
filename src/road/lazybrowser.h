#pragma once

#include "browser.h"
#include "pagewindow.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>

class MediaSaver;
class MessageBoxes;
class WebEngineBrowser;

// The hidden browser of the window. The engine takes a while to start, so it is made
// after the window is shown (start()), or at the first call that needs it, whichever
// comes first. Media the browser reaches goes to the saver.
//
// A request whose page has not loaded, or whose script has not answered (sent the
// browser on to a video, or shown an alert), within requestTimeout is given up: the page
// is ended, runaway script and all. So is a request whose page died of its memory use,
// with a box saying so. On the Any site, the search for the page's video counts as the
// script's answer; the deadline waits while its page is shown to a person, and a search it
// ends reports NotFound until the next request.
class LazyBrowser final : public QObject, public Browser {
    Q_OBJECT
public:
    LazyBrowser(MessageBoxes &alerts, MediaSaver &saver,
                std::chrono::milliseconds requestTimeout =
                    std::chrono::seconds(DefaultRequestTimeoutSeconds),
                QObject *parent = nullptr);
    ~LazyBrowser() override;

    void start();
    WebEngineBrowser *engine() const { return m_engine.get(); }

    void Navigate(const QString &address) override;
    void Stop() override;
    void GoHome() override;
    void Refresh() override;
    bool Busy() override;
    bool GaveUp() override;
    void WatchNextPage(bool watch) override;
    void FindMedia() override;
    Search SearchState() override;
    QString SearchRefusal() override { return m_searchGivenUp ? m_refusal : QString(); }
    // Shows the page being searched in a window of its own; nothing when no search is
    // under way. The window closes itself when the search ends.
    void ShowPage() override;
    PageWindow *pageWindow() const { return m_pageWindow; }

private:
    void onDeadline();

    MessageBoxes &m_alerts;
    MediaSaver &m_saver;
    std::unique_ptr<WebEngineBrowser> m_engine;
    std::chrono::milliseconds m_requestTimeout;
    QTimer m_deadline;
    bool m_scriptSent = false;
    bool m_gaveUp = false;
    bool m_searchGivenUp = false;
    QString m_refusal;
    QPointer<PageWindow> m_pageWindow;
};
