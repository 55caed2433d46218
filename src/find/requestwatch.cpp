#include "requestwatch.h"

RequestWatch::RequestWatch(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

bool RequestWatch::neverSent(QWebEngineUrlRequestInfo::ResourceType type)
{
    switch (type) {
    // An <embed> or <object> whose type is not given loads as a frame, and a file answer
    // to a frame becomes a download: the scripts read the page itself, never its frames.
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
    case QWebEngineUrlRequestInfo::ResourceTypePluginResource:
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
    case QWebEngineUrlRequestInfo::ResourceTypePrefetch:
        return true;
    default:
        return false;
    }
}

void RequestWatch::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    Seen seen;
    seen.url = info.requestUrl();
    seen.firstParty = info.firstPartyUrl();
    seen.initiator = info.initiator();
    seen.method = info.requestMethod();
    seen.resourceType = info.resourceType();
    seen.navigationType = info.navigationType();
    const bool media =
        m_expectMedia && seen.resourceType == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    using Info = QWebEngineUrlRequestInfo;
    const bool played = m_letPagePlay && (seen.resourceType == Info::ResourceTypeSubFrame ||
                                          seen.resourceType == Info::ResourceTypeMedia);
    seen.blocked = media || (!played && neverSent(seen.resourceType));
    if (seen.blocked)
        info.block(true);
    emit requestSeen(seen);
}
