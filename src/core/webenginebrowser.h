#pragma once

#include "browser.h"
#include "mediarequest.h"

#include <QNetworkCookieJar>
#include <QObject>
#include <QPointer>
#include <QWebEnginePage>

class MessageBoxes;
class QWebEngineDownloadRequest;
class QWebEngineProfile;

// The hidden browser over Qt WebEngine: one page nobody sees, in an off-the-record
// profile. Page alerts go to the message-box seam as plain text. A navigation that turns
// into a download is not saved by the engine: it is handed on as a MediaRequest so the
// saver can fetch it with the page's cookies, referrer and user agent.
class WebEngineBrowser final : public QObject, public Browser {
    Q_OBJECT
public:
    explicit WebEngineBrowser(MessageBoxes &alerts, QObject *parent = nullptr);
    ~WebEngineBrowser() override;

    void Navigate(const QString &address) override;
    void Stop() override;
    void GoHome() override;
    void Refresh() override;
    bool Busy() override;

    static QString homeAddress() { return QStringLiteral("about:blank"); }
    QString pageTitle() const { return m_title; }
    QWebEnginePage *page() const { return m_page; }

    enum class LoadResult { Succeeded, Stopped, Failed };

signals:
    // A load ended: succeeded, stopped (also when a navigation turned into a download),
    // or failed, with errorText saying why.
    void pageLoaded(WebEngineBrowser::LoadResult result, const QString &errorText);
    void alertShown(const QString &text);
    void mediaRequested(const MediaRequest &request);

private:
    class Page;
    class Jar final : public QNetworkCookieJar {
    public:
        using QNetworkCookieJar::deleteCookie;
        using QNetworkCookieJar::insertCookie;
    };

    void createPage();
    void onDownloadRequested(QWebEngineDownloadRequest *download);

    MessageBoxes &m_alerts;
    QWebEngineProfile *m_profile = nullptr;
    QPointer<QWebEnginePage> m_page;
    Jar m_cookies;
    QString m_title;
    QString m_lastScript;
    bool m_busy = false;
    // A load was asked for and has not reported its start yet.
    bool m_startPending = false;
    QUrl m_requested;
    bool m_spellUnseen = false;
};
