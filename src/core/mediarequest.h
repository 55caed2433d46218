#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

// A media file the browser was sent to, with what is needed to fetch it as the page would.
struct MediaRequest {
    QUrl url;
    QUrl referrer;
    QByteArray userAgent;
    QList<QNetworkCookie> cookies;
    QString pageTitle;         // the watch page's title, taken when it finished loading
    QString extension;         // of the chosen format; empty when unknown
    QString suggestedFileName; // the server's, used when there is no title
};
Q_DECLARE_METATYPE(MediaRequest)
