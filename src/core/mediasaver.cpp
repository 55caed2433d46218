/*
 * Saves media requests to files in one folder. MediaSaver picks a free name from the page title
 * and reserves it while the download runs. It creates a MediaDownload child that fetches the
 * address through the shared network manager, writes straight into "name.part", and renames that
 * file to the final name only when every byte has arrived. A download leaves the running state
 * once, through end(), which drops the reply and deletes the part file unless it finished.
 * Progress goes out at most every 100 ms while data flows, and once a second from the tick, which
 * also measures the rate and flags stalls.
 */
#include "mediasaver.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QStorageInfo>

using namespace Qt::StringLiterals;

namespace {

constexpr int ProgressIntervalMs = 100;
constexpr int MaxNameBytes = 200; // leaves room for " (n)", the extension and ".part"

QString sizeText(qint64 bytes)
{
    // The C locale keeps the figures the same whatever the user's locale; 1536 bytes reads "1.50
    // KiB".
    return QLocale::c().formattedDataSize(bytes);
}

bool isUnsafeChar(QChar c)
{
    const char16_t u = c.unicode();
    // Covers control characters, DEL and characters that some file systems forbid in names; each
    // becomes an underscore.
    return u < 0x20 || u == 0x7F || QStringView(u"/\\:*?\"<>|").contains(c);
}

// Marks that turn text around on screen can hide a file's real extension.
bool isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

// The n-th alternative to a file's path: "Name (n).ext" beside "Name.ext"; 0 is the path itself.
QString numberedPath(const QString &path, int n)
{
    if (n == 0)
        return path;
    // "/d/a.b.mp4" with n 2 gives "/d/a.b (2).mp4", because completeBaseName keeps all but the
    // last suffix.
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    return info.path() + u'/' + info.completeBaseName() + u" ("_s + QString::number(n) + u')' +
           suffix;
}

} // namespace

MediaDownload::MediaDownload(const MediaRequest &request, QString folder, QString finalPath,
                             QNetworkAccessManager &network, int stallSeconds, QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_folder(std::move(folder))
    , m_finalPath(std::move(finalPath))
    , m_network(network)
    , m_part(m_finalPath + u".part"_s)
    , m_stallSeconds(stallSeconds)
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &MediaDownload::onTick);
}

QString MediaDownload::fileName() const
{
    return QFileInfo(m_finalPath).fileName();
}

bool MediaDownload::openPart()
{
    const QFileInfo dir(m_folder);
    if (!dir.exists()) {
        m_error = u"The download folder does not exist: "_s + m_folder;
        return false;
    }
    if (!dir.isDir()) {
        m_error = u"The download folder is not a folder: "_s + m_folder;
        return false;
    }
    // Unbuffered: the network hands over large chunks, and the file on disk then always
    // holds everything received.
    if (!m_part.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        m_error =
            u"Cannot write to the download folder "_s + m_folder + u": "_s + m_part.errorString();
        return false;
    }
    // NewOnly made the open fail if the part file already existed, and end() removes the part file
    // only when this flag says this download created it.
    m_partCreated = true;
    return true;
}

void MediaDownload::begin()
{
    QNetworkRequest req(m_request.url);
    // Redirects are followed except from https to http, and the page's user agent, referrer and
    // cookies go with the request.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!m_request.userAgent.isEmpty())
        req.setHeader(QNetworkRequest::UserAgentHeader, m_request.userAgent);
    if (m_request.referrer.isValid())
        req.setRawHeader("Referer", m_request.referrer.toEncoded());
    if (!m_request.cookies.isEmpty())
        req.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(m_request.cookies));
    m_reply = m_network.get(req);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &MediaDownload::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &MediaDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &MediaDownload::onFinished);
    // Three clocks start together: time since the last data, since the rate window opened, and
    // since the last progress signal.
    m_sinceData.start();
    m_sinceRate.start();
    m_sinceProgress.start();
    m_tick.start();
}

void MediaDownload::onMetaData()
{
    if (m_state != State::Running || !m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300)
        return; // a redirect being followed, or an error page that finished() reports
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid())
        return;
    // A reply without a length leaves m_total untouched and skips the disk check.
    m_total = length.toLongLong();
    const QStorageInfo volume(m_folder);
    const qint64 free = volume.bytesAvailable();
    // Only the bytes still to come must fit: with 500 MB to go and 300 MB free, the download fails
    // before the body arrives. An invalid volume or negative free figure skips the check.
    if (volume.isValid() && free >= 0 && free < m_total - m_received)
        fail(u"Disk full: "_s + sizeText(m_total) + u" needed, "_s + sizeText(free) +
             u" free in "_s + m_folder);
}

void MediaDownload::onReadyRead()
{
    if (m_state != State::Running || !m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 || m_reply->error() != QNetworkReply::NoError)
        return; // an error page is not the video
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty())
        return;
    // A short write fails the whole download, and a resource error is reported as a full disk.
    if (m_part.write(data) != data.size()) {
        fail(
            m_part.error() == QFileDevice::ResourceError
                ? QString(u"Disk full: no space left in "_s + m_folder)
                : QString(u"Cannot write "_s + m_part.fileName() + u": "_s + m_part.errorString()));
        return;
    }
    m_received += data.size();
    m_sinceData.restart();
    if (m_stalled) {
        m_stalled = false;
        emit stalledChanged(false);
    }
    // Progress driven by data is limited to one signal per 100 ms; any data also ends a stall.
    if (m_sinceProgress.elapsed() >= ProgressIntervalMs)
        emitProgress();
}

void MediaDownload::onFinished()
{
    if (m_state != State::Running || !m_reply)
        return;
    // Drains data that arrived with the finish before judging the reply; that write can itself
    // fail the download, hence the state check after it.
    onReadyRead();
    if (m_state != State::Running)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_reply->error() != QNetworkReply::NoError || status >= 300) {
        fail(networkReason());
        return;
    }
    // With a known length, a body that ended early counts as a lost connection.
    if (m_total >= 0 && m_received < m_total) {
        fail(u"Network connection lost after "_s + sizeText(m_received) + u" of "_s +
             sizeText(m_total));
        return;
    }
    if (!m_part.flush()) {
        fail(u"Cannot write "_s + m_part.fileName() + u": "_s + m_part.errorString());
        return;
    }
    m_part.close();
    // Never replace a file that appeared under the chosen name meanwhile.
    QString path = m_finalPath;
    // A rename does not replace an existing file. So when the target name has appeared meanwhile,
    // this tries "Name (1).ext", "Name (2).ext" and so on, up to 9999. A failed rename with no
    // file in the way is a real error.
    for (int n = 1; !m_part.rename(path); ++n) {
        if (!QFileInfo::exists(path) || n > 9999) {
            fail(u"Cannot save "_s + path + u": "_s + m_part.errorString());
            return;
        }
        path = numberedPath(m_finalPath, n);
    }
    m_finalPath = path;
    // Progress goes out while still running, so its rate is brought up to date. finished is
    // emitted after end(), when cancel and fail have become no-ops.
    emitProgress();
    end(State::Finished);
    emit finished(m_finalPath);
}

void MediaDownload::onTick()
{
    // The rate over the last second; the next window starts now.
    updateRate();
    m_sinceRate.restart();
    m_rateBytes = m_received;
    // A stall is flagged once no data has come for the stall time; the next data clears it.
    if (!m_stalled && m_sinceData.elapsed() >= qint64(m_stallSeconds) * 1000) {
        m_stalled = true;
        emit stalledChanged(true);
    }
    emitProgress();
}

void MediaDownload::updateRate()
{
    // A window shorter than a quarter second says little: keep the last figure, except in
    // the first second, when there is no other.
    const qint64 ms = m_sinceRate.elapsed();
    // For example, 1,500,000 bytes over a 750 ms window give 2,000,000 bytes per second.
    if (ms >= 250 || (m_rate == 0 && ms > 0))
        m_rate = double(m_received - m_rateBytes) * 1000.0 / double(ms);
}

void MediaDownload::emitProgress()
{
    m_sinceProgress.restart();
    if (m_state == State::Running)
        updateRate();
    emit progress(m_received, m_total, m_rate);
}

void MediaDownload::cancel()
{
    // Cancel and fail act only on a running download, so each download emits at most one failed,
    // and nothing after finished.
    if (m_state != State::Running)
        return;
    m_error = u"Cancelled"_s;
    end(State::Cancelled);
    emit failed(m_error);
}

void MediaDownload::fail(const QString &reason)
{
    if (m_state != State::Running)
        return;
    m_error = reason;
    end(State::Failed);
    emit failed(reason);
}

void MediaDownload::end(State state)
{
    m_state = state;
    m_tick.stop();
    if (m_reply) {
        // Disconnected first, so the abort's finished signal cannot come back into onFinished. A
        // reply that already has an error is not aborted, and deletion waits for the event loop.
        m_reply->disconnect(this);
        if (m_reply->error() == QNetworkReply::NoError)
            m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    // The part file is removed for failed and cancelled downloads, and only if this download
    // created it.
    if (state != State::Finished && m_partCreated) {
        m_part.close();
        m_part.remove();
    }
}

QString MediaDownload::networkReason() const
{
    if (!m_reply)
        return u"Download failed"_s;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An HTTP error status takes precedence over the network error code: status 404 with the
    // phrase "Not Found" reads "Server error: 404 Not Found".
    if (status >= 400) {
        const QString phrase =
            m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        return u"Server error: "_s + QString::number(status) +
               (phrase.isEmpty() ? QString() : u' ' + phrase);
    }
    const QString host = m_reply->url().host();
    switch (m_reply->error()) {
    case QNetworkReply::RemoteHostClosedError:
        return u"Network connection lost after "_s + sizeText(m_received);
    case QNetworkReply::HostNotFoundError:
        return u"Server not found: "_s + host;
    case QNetworkReply::ConnectionRefusedError:
        return u"Connection refused by "_s + host;
    case QNetworkReply::TimeoutError:
        return u"Network timed out"_s;
    case QNetworkReply::TooManyRedirectsError:
        return u"Too many redirects"_s;
    case QNetworkReply::InsecureRedirectError:
        return u"Refused a redirect from https to http"_s;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return u"Cannot reach the proxy: "_s + m_reply->errorString();
    default:
        return m_reply->errorString();
    }
}

MediaSaver::MediaSaver(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder))
    , m_network(new QNetworkAccessManager(this))
{
    // Each MediaDownload deletes its own reply in end().
    m_network->setAutoDeleteReplies(false);
}

MediaSaver::~MediaSaver()
{
    // Running downloads are cancelled, which removes their part files; finished or failed ones
    // ignore the call.
    for (MediaDownload *d : findChildren<MediaDownload *>(Qt::FindDirectChildrenOnly))
        d->cancel();
}

QString MediaSaver::defaultFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Falls back to the home folder when there is no download location or it cannot be created.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::homePath();
    return folder;
}

QString MediaSaver::cleanFileName(const QString &title)
{
    // For example, "  ..My: Clip?. " becomes "My_ Clip_". The colon and question mark turn into
    // underscores, simplified trims and collapses the blanks, and then the leading dots and the
    // trailing dot are dropped.
    QString name;
    name.reserve(title.size());
    for (const QChar c : title) {
        if (isBidiControl(c))
            continue;
        name.append(isUnsafeChar(c) ? QChar(u'_') : c);
    }
    name = name.simplified();
    // A leading dot hides the file; trailing dots and blanks are dropped by some systems.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    // Cut from the end to 200 UTF-8 bytes, removing a surrogate pair whole so that no half
    // character is left; the name is trimmed again because the cut can end on a blank.
    while (name.toUtf8().size() > MaxNameBytes)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    return name.trimmed();
}

QString MediaSaver::fileNameFor(const MediaRequest &request)
{
    const QString title = cleanFileName(request.pageTitle);
    const QString suggested = cleanFileName(request.suggestedFileName);
    // A page without a title uses the server's name as it stands. Otherwise the title (or "video")
    // gets the format's extension, or else the server name's suffix: title "Talk" with suggested
    // "x.mp4" and no extension gives "Talk.mp4".
    if (title.isEmpty() && !suggested.isEmpty())
        return suggested;
    const QString stem = title.isEmpty() ? u"video"_s : title;
    QString extension = request.extension;
    if (extension.isEmpty())
        extension = QFileInfo(suggested).suffix();
    return extension.isEmpty() ? stem : QString(stem + u'.' + extension);
}

QString MediaSaver::uniquePath(const QString &fileName) const
{
    for (int n = 0;; ++n) {
        const QString path = numberedPath(m_folder + u'/' + fileName, n);
        // A path is free only if no download of this saver holds it and neither the path nor its
        // part file exists, since openPart refuses an existing part file.
        if (!m_reserved.contains(path) && !QFileInfo::exists(path) &&
            !QFileInfo::exists(path + u".part"_s))
            return path;
    }
}

MediaDownload *MediaSaver::start(const MediaRequest &request)
{
    const QString path = uniquePath(fileNameFor(request));
    auto *download = new MediaDownload(request, m_folder, path, *m_network, m_stallSeconds, this);
    // Held until the download finishes or fails, so two running requests with the same title get
    // different names.
    m_reserved.insert(path);
    auto release = [this, path] { m_reserved.remove(path); };
    connect(download, &MediaDownload::finished, this, release);
    connect(download, &MediaDownload::failed, this, release);
    emit downloadStarted(download);

    const QString scheme = request.url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") {
        download->m_error = u"Not a web address: "_s + request.url.toDisplayString();
    } else if (download->openPart()) {
        download->begin();
        return download;
    }
    // Report after the caller has had the chance to connect.
    QTimer::singleShot(0, download, [download] {
        const QString reason = download->m_error;
        download->m_error.clear();
        download->fail(reason);
    });
    return download;
}
