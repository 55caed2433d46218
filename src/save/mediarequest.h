#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QNetworkCookie>
#include <QSize>
#include <QString>
#include <QUrl>

#include <utility>

// A subtitle track the page offers with its video (WebVTT).
struct SubtitleTrack {
    QUrl url;
    QString language; // as the page names it ("en", "pt-BR"); may be empty
    QString label;
};

// The media file a watch page's script sent the browser to, with what is needed to fetch
// it as the page would. Its file name comes from the page, never from the server.
struct MediaRequest {
    // A file is fetched as it is; a stream (an HLS playlist or a DASH manifest) is saved
    // whole by copying its packets into one file.
    enum class Kind { File, Stream };

    QUrl url;
    Kind kind = Kind::File;
    QUrl pageUrl; // the watch page asked for: with the title, it tells one video from another
    QUrl referrer;
    QByteArray userAgent;
    // Every cookie the page's browser holds; the saver sends each only to the hosts the
    // cookie rules allow, redirects included.
    QList<QNetworkCookie> cookies;
    QString pageTitle; // the watch page's title, taken when it finished loading
    QString extension; // of the chosen format; empty when unknown (for a stream: its container's)
    // What the finder learnt of the video: its length in seconds (-1: unknown) and picture.
    double duration = -1;
    QSize size;
    // Kept with the video where the page offers them.
    QString description;
    QUrl thumbnail; // the page's og:image
    QList<SubtitleTrack> subtitles;
    // Tags a stream's file is given as it is joined ("title", "comment", ...), so that it is
    // not written again for them.
    QList<std::pair<QString, QString>> tags;
};
Q_DECLARE_METATYPE(MediaRequest)
