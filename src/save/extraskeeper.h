#pragma once

#include "fileextras.h"
#include "mediarequest.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// What a front end wants kept with a saved video besides its bytes.
struct KeepOptions {
    enum class Subtitles { Beside, Embedded, None };
    Subtitles subtitles = Subtitles::Beside;
    // Languages to keep ("en", "pt-BR"); empty for all. "en" also takes "en-GB".
    QStringList languages;
    bool metadata = true;  // title, source address, description and date as tags
    bool thumbnail = true; // the page's picture as the file's cover

    bool wantsLanguage(const QString &language) const;
};

// What was kept, for a report such as --print-json.
struct KeptExtras {
    struct Subtitle {
        QString language;
        QString label;
        QUrl url;
        QString path; // the file beside the video; empty when embedded or not kept
        bool embedded = false;
    };
    QList<Subtitle> subtitles;
    QList<std::pair<QString, QString>> tags; // written into the file
    bool coverEmbedded = false;
    QStringList warnings;
};

namespace KeeperText {

// Subtitle text as WebVTT: WebVTT as it is (without a byte-order mark), SRT turned into
// WebVTT. Anything else is refused with the reason in *why.
QByteArray toWebVtt(const QByteArray &body, QString *why);
// The cues of WebVTT pieces (an HLS subtitle playlist's segments) as one WebVTT text: the
// header of the first, the cues of all.
QByteArray joinWebVtt(const QList<QByteArray> &pieces);
// The subtitle tracks a manifest offers: HLS SUBTITLES renditions (their playlists) and
// DASH text adaptation sets that are a single WebVTT file.
QList<SubtitleTrack> manifestSubtitles(const QByteArray &text, const QUrl &url);
// The segment addresses of an HLS media playlist; empty when it is not one.
QList<QUrl> playlistSegments(const QByteArray &text, const QUrl &url);
// The picture's kind by its first bytes: "jpeg", "png", "webp", "gif"; empty when none.
QString pictureKind(const QByteArray &bytes);

} // namespace KeeperText

// After a video is saved: fetches the subtitles and the picture its page offered, through
// Qt's network stack with the page's referrer, user agent and cookies, each bounded in size
// and time, then writes the subtitles beside the video and the tags and cover into it
// (FileExtrasWriter, in a thread of its own). A failing extra never fails the save: it is
// a warning, and the video stays as it was.
class ExtrasKeeper final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxSubtitleBytes = 2 * 1024 * 1024;
    static constexpr qint64 MaxPictureBytes = 10 * 1024 * 1024;
    static constexpr qint64 MaxManifestBytes = 2 * 1024 * 1024;
    // A subtitle playlist of one-minute segments for a 10-hour video.
    static constexpr int MaxSubtitleSegments = 600;
    // Each fetch, and all of them together: the video is saved and waits for nothing else.
    static constexpr int FetchTimeoutMs = 20000;
    static constexpr int AllFetchesTimeoutMs = 60000;

    // Why an address may not be fetched on the page's behalf; empty when it may. By default
    // no address on this machine or its network, unless the page's own is (LocalAddress).
    using Refusal = std::function<QString(const QUrl &target)>;

    ExtrasKeeper(const MediaRequest &request, const QString &videoPath, const KeepOptions &options,
                 QObject *parent = nullptr);
    ~ExtrasKeeper() override;

    void setRefusal(Refusal refusal) { m_refusal = std::move(refusal); }
    // Whether the request offers anything these options keep.
    static bool hasWork(const MediaRequest &request, const KeepOptions &options);
    // The page's title and address, its description and today's date.
    static QList<std::pair<QString, QString>> tagsFor(const MediaRequest &request);

    void start();
    const KeptExtras &kept() const { return m_kept; }
    bool isDone() const { return m_done; }

signals:
    void note(const QString &text);
    void warning(const QString &text);
    void finished();

private:
    struct Fetched {
        QByteArray body;
        QByteArray contentType;
        QString error;
    };
    using Done = std::function<void(const Fetched &)>;
    void fetch(const QUrl &url, qint64 limit, const Done &done);
    void send(const QUrl &url, qint64 limit, int redirects, const Done &done);
    void fetchSubtitle(int index);
    void takeSubtitleText(int index, const QByteArray &text, const QUrl &from);
    void fetchSegments(int index, QList<QUrl> segments, QList<QByteArray> got, qint64 bytes);
    void settled();
    void warn(const QString &text);
    void write();
    void finish();

    MediaRequest m_request;
    QString m_videoPath;
    KeepOptions m_options;
    Refusal m_refusal;
    QNetworkAccessManager *m_network;
    QTimer m_allFetches;
    int m_pending = 0;
    bool m_fetching = false;
    bool m_done = false;
    QList<SubtitleTrack> m_tracks;
    QList<QByteArray> m_texts; // WebVTT of each track, empty when not got
    QByteArray m_cover;
    QPointer<QThread> m_writer;
    KeptExtras m_kept;
};
