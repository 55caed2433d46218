#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>

// Every request of the hidden browser's pages passes here before it is sent: each is
// reported, and those a saver has no use for are never sent at all (frames and embeds,
// plugin content, media elements, icons, prefetches), so that a page never fetches
// the video itself, not even a single-use address's one fetch. Once the extraction script
// has been sent, main-frame navigations lead to the media: they are stopped before they
// are sent, and the saver fetches the file instead.
class RequestWatch final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    struct Seen {
        QUrl url;
        QUrl firstParty;
        QUrl initiator;
        QByteArray method;
        QWebEngineUrlRequestInfo::ResourceType resourceType =
            QWebEngineUrlRequestInfo::ResourceTypeUnknown;
        QWebEngineUrlRequestInfo::NavigationType navigationType =
            QWebEngineUrlRequestInfo::NavigationTypeOther;
        bool blocked = false;
    };

    explicit RequestWatch(QObject *parent = nullptr);

    // While set, main-frame navigations are stopped before they are sent.
    void expectMedia(bool expect) { m_expectMedia = expect; }
    bool expectingMedia() const { return m_expectMedia; }
    // While set (the Any site), the page loads as a browser would, its frames and media
    // included, so that its player plays and shows what it plays.
    void letPagePlay(bool play) { m_letPagePlay = play; }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    static bool neverSent(QWebEngineUrlRequestInfo::ResourceType type);

signals:
    void requestSeen(const RequestWatch::Seen &request);

private:
    // Qt 6.4 calls the interceptor on the UI thread; the flag does not rely on it.
    std::atomic<bool> m_expectMedia = false;
    std::atomic<bool> m_letPagePlay = false;
};
Q_DECLARE_METATYPE(RequestWatch::Seen)
