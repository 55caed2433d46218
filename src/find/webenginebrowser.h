#pragma once

#include "alertgate.h"
#include "browser.h"
#include "mediafinder.h"
#include "mediarequest.h"

#include <QElapsedTimer>
#include <QNetworkCookieJar>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>

class MessageBoxes;
class QWebEngineDownloadRequest;
class QWebEngineProfile;
class RequestWatch;

// The hidden browser over Qt WebEngine: one page nobody sees, in an off-the-record
// profile without an HTTP cache, so every request goes to the server. Page alerts go to
// the message-box seam as plain text, as many as AlertGate lets through; confirm and
// prompt are answered "cancel" unseen. The main-frame navigation that follows the
// extraction script is the media: the request watch stops it before it is sent, and it is
// handed on as a MediaRequest so that the saver fetches it once, with the page's cookies,
// referrer and user agent. Nothing the page downloads by itself is ever saved.
class WebEngineBrowser final : public Browser {
    Q_OBJECT
public:
    explicit WebEngineBrowser(MessageBoxes &alerts, QObject *parent = nullptr);
    ~WebEngineBrowser() override;

    void Navigate(const QString &address) override;
    void Stop() override;
    void GoHome() override;
    void Refresh() override;
    bool Busy() override;
    void EndPage() override { endPage(); }
    Finder *pageFinder() override { return m_finder; }
    bool heldByPerson() override { return messageOpen(); }

    // Finds the video on pages watched for the Any site.
    MediaFinder *finder() const { return m_finder; }

    static QString homeAddress() { return QStringLiteral("about:blank"); }
    QString pageTitle() const { return m_title; }
    LoadFailure loadFailure() const override { return m_failure; }
    QWebEnginePage *page() const { return m_page; }
    // True while one of the page's messages waits for the user.
    bool messageOpen() const { return m_openMessages > 0; }
    // Ends the page's work at once, a script that never returns included: its process is
    // ended and a fresh page takes its place.
    void endPage();

    static QString outOfMemoryText() { return QStringLiteral("The page used too much memory"); }
    // Sees every request of the page before it is sent.
    RequestWatch *requestWatch() const { return m_watch; }

signals:
    // An alert of the page that was not shown (see AlertGate).
    void alertDropped();
    // The page's process died of its script's memory use; pageEnded and pageLoaded(Failed)
    // follow.
    void pageOutOfMemory();

private:
    class Page;
    class Jar final : public QNetworkCookieJar {
    public:
        using QNetworkCookieJar::allCookies;
        using QNetworkCookieJar::deleteCookie;
        using QNetworkCookieJar::insertCookie;
    };

    void createPage();
    void replacePage();
    void onAlert(const QString &text);
    void sampleMemory();
    void onDownloadRequested(QWebEngineDownloadRequest *download);
    void onNavigation(const QUrl &url);
    void onScriptDone();
    MediaRequest requestFor(const QUrl &url) const;

    MessageBoxes &m_alerts;
    QWebEngineProfile *m_profile = nullptr;
    RequestWatch *m_watch = nullptr;
    MediaFinder *m_finder = nullptr;
    QPointer<QWebEnginePage> m_page;
    Jar m_cookies;
    QString m_title;
    LoadFailure m_failure;
    bool m_busy = false;
    // A load was asked for and has not reported its start yet.
    bool m_startPending = false;
    QUrl m_requested;
    QUrl m_pageAddress; // the last page asked for, not counting the home page
    // The main-frame navigations the extraction script started, while it ran (until its
    // result came back, or the browser was told anything else); the last one is where a
    // browser would have gone.
    QList<QUrl> m_scriptNavigations;
    bool m_scriptRunning = false;
    int m_scriptRuns = 0;
    bool m_spellUnseen = false;
    AlertGate m_alertGate;
    QElapsedTimer m_alertClock;
    // Page requests so far: a message answered after its request was given up says
    // nothing about the next one.
    int m_pageRequests = 0;
    int m_openMessages = 0;
    // The page process's peak memory, sampled: V8 ends a process whose script heap is full
    // just as a failed check does, so only its size tells the two apart.
    QTimer m_memorySampler;
    qint64 m_sampledPid = 0;
    qint64 m_peakKiB = 0;
    QList<QPointer<QWebEnginePage>> m_retiredPages;
};
