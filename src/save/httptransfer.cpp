/*
 * Downloads one file over HTTP into an open ".part" descriptor, resuming with a Range request when
 * the job starts at an offset, and gives the file its final name when it is complete. start sets
 * up the cookies and the progress timer, then calls request, which resets the redirect count and
 * calls send. onMetaData checks each reply once (following redirects by hand, then checking
 * status, lengths and ranges), onReadyRead writes its body and onFinished settles it. A
 * ResumeRecord beside the part file keeps the validators and the total for a later resume. Each
 * ending goes through complete, fail or halt, which set m_ended so that later signals do nothing.
 */
#include "httptransfer.h"

#include "displaytext.h"
#include "httpfailure.h"
#include "localaddress.h"
#include "safefile.h"
#include "savebounds.h"

#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QStorageInfo>
#include <QTimer>

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Bytes asked of the reply per read; m_buffer has this size.
constexpr qint64 ChunkBytes = 256 * 1024;
// Shortest gap between two progress signals, in milliseconds.
constexpr int ReportIntervalMs = 100;
// Redirects allowed per request; the 21st one fails.
constexpr int MaxRedirects = 20;
// How often the disk's free space is looked at while writing: a few times a second at
// loopback speed, never a cost that shows.
constexpr qint64 SpaceCheckBytes = 8 * 1024 * 1024;

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes);
}

int statusOf(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Every Content-Length value sent; Qt joins a repeated header's values with commas.
QList<QByteArray> lengthValues(const QNetworkReply &reply)
{
    QList<QByteArray> out;
    // For example, "Content-Length: 100, 100" gives two values, and checkWholeFile requires them
    // to agree.
    for (const auto &[name, value] : reply.rawHeaderPairs())
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            for (const QByteArray &v : value.split(','))
                out.append(v.trimmed());
    return out;
}

struct ContentRange {
    qint64 first = -1; // -1 for "bytes */total"
    qint64 last = -1;
    qint64 total = -1;
};

// "bytes first-last/total" or "bytes */total"; total -1 when it is not there or "*".
ContentRange parseContentRange(const QByteArray &value)
{
    ContentRange r;
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return r;
    const QList<QByteArray> parts = v.mid(6).trimmed().split('/');
    if (parts.size() != 2)
        return r;
    bool ok = false;
    const qint64 total = parts[1].toLongLong(&ok);
    if (ok && total >= 0)
        r.total = total;
    const QList<QByteArray> span = parts[0].split('-');
    if (span.size() == 2) {
        bool a = false, b = false;
        r.first = span[0].toLongLong(&a);
        r.last = span[1].toLongLong(&b);
        // A span with one unreadable end is dropped whole, never kept half.
        if (!a || !b) {
            r.first = -1;
            r.last = -1;
        }
    }
    return r;
}

bool isWebPage(const QNetworkReply &reply)
{
    // An HTML answer means the address led to a page, which is refused rather than saved as the
    // file.
    const QByteArray type = reply.rawHeader("Content-Type").trimmed().toLower();
    return type.startsWith("text/html") || type.startsWith("application/xhtml+xml");
}

QString headerText(const QByteArray &value)
{
    return printable(QString::fromLatin1(value));
}

} // namespace

HttpTransfer::HttpTransfer(TransferJob job)
    : m_job(std::move(job))
{
}

HttpTransfer::~HttpTransfer()
{
    // The reply is disconnected before it is aborted, so no reply signal reaches this object while
    // it is destroyed.
    dropReply();
    closeFile();
}

void HttpTransfer::start()
{
    m_network = m_job.network;
    // The browser's cookies as they are now: the jar holds one browser's cookies, as the
    // browser's own does.
    if (auto *jar = dynamic_cast<SaverCookieJar *>(m_network->cookieJar()))
        jar->setAllCookies(m_job.request.cookies);
    m_buffer.resize(ChunkBytes);
    // m_received starts at the job's offset, the bytes the part already holds. The stored total is
    // used only when resuming, and checkRange compares it with what the server says.
    m_received = m_job.offset;
    m_total = m_job.offset > 0 ? m_job.record.total : -1;
    m_sinceReport.start();
    // A report held back by the pace still goes out, so the last bytes are never unseen.
    m_reportLater = new QTimer(this);
    m_reportLater->setSingleShot(true);
    // Sends a report that report(false) held back, unless the transfer has ended in the meantime.
    connect(m_reportLater, &QTimer::timeout, this, [this] {
        if (!m_ended)
            report(true);
    });
    request(m_job.offset > 0);
}

void HttpTransfer::request(bool ranged)
{
    m_ranged = ranged;
    // Each fresh request, including the one startOver makes, gets its own allowance of
    // MaxRedirects.
    m_redirects = 0;
    send(m_job.request.url);
}

void HttpTransfer::send(const QUrl &url)
{
    // Cleared so that the new reply's headers are checked; onMetaData sets it once for each reply.
    m_checked = false;
    // A non-empty reason from LocalAddress::refusal ends the transfer before any request is made.
    // This covers redirect targets too, because follow also calls send.
    if (const QString why = LocalAddress::refusal(url, m_job.request.pageUrl); !why.isEmpty()) {
        fail(why, m_received > 0);
        return;
    }
    QNetworkRequest req(url);
    // Redirects are followed here, not by Qt's network stack, which sent some redirected
    // requests twice (a second fetch of a single-use address fails).
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    // The bytes as the server stores them, so that lengths and ranges count the same bytes.
    req.setRawHeader("Accept-Encoding", "identity");
    if (!m_job.request.userAgent.isEmpty())
        req.setHeader(QNetworkRequest::UserAgentHeader, m_job.request.userAgent);
    if (m_job.request.referrer.isValid())
        req.setRawHeader("Referer", m_job.request.referrer.toEncoded());
    if (m_ranged) {
        // Asks for everything from the first missing byte: with 1000 bytes held, "bytes=1000-".
        // With If-Range, a server whose file has changed answers 200 with the whole file, which
        // checkRange handles.
        req.setRawHeader("Range", "bytes=" + QByteArray::number(m_received) + '-');
        if (!m_job.record.validator().isEmpty())
            req.setRawHeader("If-Range", m_job.record.validator());
    }
    m_reply = m_network->get(req);
    m_reply->setReadBufferSize(ReadBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpTransfer::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpTransfer::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpTransfer::onFinished);
}

void HttpTransfer::onMetaData()
{
    // metaDataChanged may fire more than once; m_checked makes the checks run once per reply.
    if (m_ended || m_checked || !m_reply)
        return;
    const int status = statusOf(*m_reply);
    if (status == 0)
        return; // no answer yet
    // A redirect status without a Location header is not followed, so it then fails the status
    // checks.
    if (isRedirect(status) && m_reply->hasRawHeader("Location")) {
        follow();
        return;
    }
    // Set before the checks, which may call startOver and so send; send clears it again for the
    // new reply.
    m_checked = true;
    if (!(m_ranged ? checkRange(status) : checkWholeFile(status)))
        return;
    ResumeRecord &record = m_job.record;
    const QByteArray etag = m_reply->rawHeader("ETag").trimmed();
    record.etag = etag.startsWith("W/") ? QByteArray() : etag; // If-Range takes strong tags only
    record.lastModified = m_reply->rawHeader("Last-Modified").trimmed();
    record.total = m_total;
    record.acceptsRanges =
        status == 206 || m_reply->rawHeader("Accept-Ranges").trimmed().toLower() == "bytes";
    // The record is written before any body byte, so the validators are on disk before the part
    // grows.
    if (!record.write(ResumeRecord::pathFor(m_job.partPath))) {
        fail(u"Cannot write to the download folder "_s + m_job.folder, m_received > 0);
        return;
    }
    // A declared size over the limit fails at once and removes the part.
    if (m_job.maxBytes > 0 && m_total > m_job.maxBytes) {
        fail(SaveBounds::overLimit(m_total, m_job.maxBytes, true), false);
        return;
    }
    const QStorageInfo volume(m_job.folder);
    const qint64 free = volume.bytesAvailable();
    // Free space is compared with the bytes still to come, m_total - m_received, and only when
    // both the total and the volume are known. roomFor then applies SaveBounds' own rule.
    if (m_total >= 0 && volume.isValid() && free >= 0 && free < m_total - m_received) {
        fail(u"Disk full: "_s + sizeText(m_total) + u" needed, "_s + sizeText(free) +
                 u" free in "_s + m_job.folder,
             m_received > 0);
        return;
    }
    if (m_total >= 0 && !roomFor(m_total - m_received))
        return;
    // Reported at once, so the total shows before the first body bytes arrive.
    report(true);
}

bool HttpTransfer::checkWholeFile(int status)
{
    // resumed only decides whether the part is kept, and fail drops the part anyway when
    // m_received is 0.
    const bool resumed = m_received > 0;
    if (status < 200 || status >= 300) {
        fail(networkReason(), resumed);
        return false;
    }
    if (status == 204) {
        fail(u"The server sent no file (HTTP 204)"_s, resumed);
        return false;
    }
    if (status == 206) {
        fail(u"The server sent part of a file (HTTP 206, "_s +
                 headerText(m_reply->rawHeader("Content-Range")) +
                 u") to a request for all of it"_s,
             resumed);
        return false;
    }
    if (isWebPage(*m_reply)) {
        fail(u"The video address led to a web page, not a file"_s, resumed);
        return false;
    }
    // Without Content-Length the total is unknown (-1), even if a resume record gave one, and the
    // body is then bounded only by maxBytes and the disk.
    m_total = -1;
    const QList<QByteArray> lengths = lengthValues(*m_reply);
    if (!lengths.isEmpty()) {
        const QString shown = headerText(lengths.join(", "));
        bool ok = false;
        // The first value must be a non-negative number and every other value must equal it; a
        // length of zero is refused as an empty file.
        const qint64 length = lengths.first().toLongLong(&ok);
        if (!ok || length < 0) {
            fail(u"The server sent an invalid length (Content-Length: "_s + shown + u')', resumed);
            return false;
        }
        for (const QByteArray &other : lengths) {
            if (other.toLongLong(&ok) != length || !ok) {
                fail(u"The server sent conflicting lengths (Content-Length: "_s + shown + u')',
                     resumed);
                return false;
            }
        }
        if (length == 0) {
            fail(u"The server sent an empty file"_s, resumed);
            return false;
        }
        m_total = length;
    }
    return true;
}

bool HttpTransfer::checkRange(int status)
{
    if (status == 200) {
        // The file changed or the server does not take ranges: it sends the whole file,
        // which replaces what the ".part" held once it proves to be a file.
        if (!checkWholeFile(status))
            return false;
        // The part's old bytes are discarded by truncating and rewinding the descriptor, so the
        // new body is written from offset 0.
        if (::ftruncate(m_job.fd, 0) != 0 || ::lseek(m_job.fd, 0, SEEK_SET) != 0) {
            fail(u"Cannot write "_s + m_job.partPath + u": "_s + SafeFile::errorText(errno), true);
            return false;
        }
        m_received = 0;
        m_ranged = false;
        return true;
    }
    const ContentRange range = parseContentRange(m_reply->rawHeader("Content-Range"));
    const qint64 known = m_job.record.total;
    if (status == 416) {
        // Nothing after the end: the ".part" holds the whole file already.
        if (range.total == m_received && (known < 0 || known == range.total)) {
            m_total = m_received;
            complete();
        } else {
            startOver();
        }
        return false;
    }
    if (status != 206) {
        fail(networkReason(), true);
        return false;
    }
    // sameFile: the totals agree and the ETags agree, each test skipped when one side is missing.
    // theRest: the range starts at m_received and runs to the last byte, and any single
    // Content-Length matches its span. With 1000 bytes held, "bytes 1000-4999/5000" with
    // Content-Length 4000 passes, while "bytes 0-4999/5000" starts over.
    const QByteArray etag = m_reply->rawHeader("ETag").trimmed();
    const QList<QByteArray> lengths = lengthValues(*m_reply);
    const bool sameFile =
        (known < 0 || range.total == known) &&
        (m_job.record.etag.isEmpty() || etag.isEmpty() || etag == m_job.record.etag);
    const bool theRest =
        range.first == m_received && range.total > 0 && range.last == range.total - 1 &&
        (lengths.isEmpty() ||
         (lengths.size() == 1 && lengths.first().toLongLong() == range.last - range.first + 1));
    if (!sameFile || !theRest) {
        startOver();
        return false;
    }
    m_total = range.total;
    return true;
}

bool HttpTransfer::isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void HttpTransfer::follow()
{
    const QUrl from = m_reply->url();
    // Location may be relative, so it is resolved against the URL of the reply that sent it.
    const QUrl to = from.resolved(QUrl::fromEncoded(m_reply->rawHeader("Location").trimmed()));
    const QString scheme = to.scheme().toLower();
    if (++m_redirects > MaxRedirects) {
        fail(u"Too many redirects"_s, m_received > 0);
        return;
    }
    // Only http and https targets are followed, and never a step down from https to http.
    if (scheme != u"http" && scheme != u"https") {
        fail(u"Refused a redirect to "_s + printable(to.toDisplayString()), m_received > 0);
        return;
    }
    if (from.scheme().toLower() == u"https" && scheme == u"http") {
        fail(u"Refused a redirect from https to http"_s, m_received > 0);
        return;
    }
    // The old reply is dropped first, so its finished signal cannot end the transfer while the new
    // request runs.
    dropReply();
    send(to);
}

// Discards the part along with the stored validators and total, then asks for the whole file
// without Range or If-Range.
void HttpTransfer::startOver()
{
    dropReply();
    if (::ftruncate(m_job.fd, 0) != 0 || ::lseek(m_job.fd, 0, SEEK_SET) != 0) {
        fail(u"Cannot write "_s + m_job.partPath + u": "_s + SafeFile::errorText(errno), true);
        return;
    }
    m_received = 0;
    m_total = -1;
    m_job.record.etag.clear();
    m_job.record.lastModified.clear();
    m_job.record.total = -1;
    report(true);
    request(false);
}

void HttpTransfer::onReadyRead()
{
    // Body bytes are ignored until the headers have passed the checks.
    if (m_ended || !m_checked)
        return;
    while (m_reply) {
        const qint64 n = m_reply->read(m_buffer.data(), m_buffer.size());
        if (n <= 0)
            break;
        // Bytes beyond the declared length are not the file's.
        const qint64 keep = m_total >= 0 ? qMin(n, m_total - m_received) : n;
        // With a total of 1000 and 900 bytes received, a read of 300 keeps 100. Once keep is 0,
        // the loop goes on reading and discarding.
        if (keep <= 0)
            continue;
        // A body without a length may be endless: the limit and the disk bound it.
        if (m_job.maxBytes > 0 && m_received + keep > m_job.maxBytes) {
            fail(SaveBounds::overLimit(m_received + keep, m_job.maxBytes, false), false);
            return;
        }
        // The first check runs when m_spaceCheckedAt is below 0; after that, roomFor runs again
        // once SpaceCheckBytes more have been received since the last check.
        if (m_received - m_spaceCheckedAt >= SpaceCheckBytes || m_spaceCheckedAt < 0) {
            if (!roomFor(keep))
                return;
        }
        if (!SafeFile::writeAll(m_job.fd, m_buffer.constData(), keep)) {
            // errno is saved before the message is built; a full disk or an exceeded quota gets
            // its own wording. The part is not kept.
            const int error = errno;
            fail(error == ENOSPC || error == EDQUOT
                     ? QString(u"Disk full: no space left in "_s + m_job.folder)
                     : QString(u"Cannot write "_s + m_job.partPath + u": "_s +
                               SafeFile::errorText(error)),
                 false);
            return;
        }
        m_received += keep;
    }
    // Paced: at most one progress signal per ReportIntervalMs, with the timer sending the one held
    // back.
    report(false);
}

void HttpTransfer::onFinished()
{
    if (m_ended || !m_reply)
        return;
    if (!m_checked) {
        // Ended before any answer was taken: no connection, or a redirect not followed.
        fail(networkReason(), m_received > 0);
        return;
    }
    // Reads whatever is left in the reply. This may itself fail the transfer, hence the m_ended
    // check.
    onReadyRead();
    if (m_ended)
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(networkReason(), m_received > 0);
        return;
    }
    // A body shorter than the declared total keeps the part so that it can be resumed; an empty
    // body with no declared total fails and drops the part.
    if (m_total >= 0 && m_received < m_total) {
        fail(u"Network connection lost after "_s + sizeText(m_received) + u" of "_s +
                 sizeText(m_total),
             true);
        return;
    }
    if (m_received == 0) {
        fail(u"The server sent an empty file"_s, false);
        return;
    }
    complete();
}

void HttpTransfer::complete()
{
    // Also reached from checkRange when a 416 answer shows the part is already whole.
    dropReply();
    // Moved while still open and locked, so that no other saver takes the ".part" up
    // between the last byte and the final name.
    QString error;
    QString path;
    // Replace overwrites basePath. If that fails, or another naming is asked for, moveToFreeName
    // is used instead, and an empty path means it failed, with the reason in error.
    if (m_job.finalName == FinalName::Replace &&
        SafeFile::replace(m_job.partPath, m_job.basePath) == 0)
        path = m_job.basePath;
    else
        path = SafeFile::moveToFreeName(m_job.partPath, m_job.basePath, m_job.number, &error);
    if (path.isEmpty()) {
        fail(error, true);
        return;
    }
    ::unlink(QFile::encodeName(ResumeRecord::pathFor(m_job.partPath)).constData());
    const int fd = m_job.fd;
    // fd is cleared first, so closeFile never closes the descriptor a second time.
    m_job.fd = -1;
    if (::close(fd) != 0) {
        // The last bytes may be lost: nothing incomplete keeps the final name.
        const int error = errno;
        ::unlink(QFile::encodeName(path).constData());
        // This failure is emitted directly because the part has already been renamed, so fail's
        // clean-up would not apply; keepPart is false.
        m_ended = true;
        emit failed(u"Cannot write "_s + path + u": "_s + SafeFile::errorText(error), false, false);
        return;
    }
    m_ended = true;
    // A last progress signal with the final counts comes before finished.
    emit progressed(m_received, m_total, m_job.record.acceptsRanges);
    emit finished(path, m_received);
}

void HttpTransfer::fail(const QString &reason, bool keepPart)
{
    // Only the first ending counts; later calls do nothing.
    if (m_ended)
        return;
    m_ended = true;
    dropReply();
    closeFile();
    // Nothing worth continuing: an empty ".part" is dropped too.
    if (keepPart && m_received == 0)
        keepPart = false;
    if (!keepPart) {
        ::unlink(QFile::encodeName(m_job.partPath).constData());
        ::unlink(QFile::encodeName(ResumeRecord::pathFor(m_job.partPath)).constData());
    }
    // acceptsRanges tells the receiver whether a kept part could be resumed.
    emit failed(reason, keepPart, m_job.record.acceptsRanges);
}

// Stops without any signal and leaves the part and its record on disk; returns false when the
// transfer had already ended.
bool HttpTransfer::halt()
{
    if (m_ended)
        return false;
    m_ended = true;
    dropReply();
    closeFile();
    return true;
}

void HttpTransfer::dropReply()
{
    if (!m_reply)
        return;
    // Disconnected first, so that abort and deletion send nothing here. deleteLater is used
    // because this may run inside one of the reply's own signals.
    m_reply->disconnect(this);
    // An error answer is being reported already; aborting it too makes Qt complain.
    if (m_reply->error() == QNetworkReply::NoError && statusOf(*m_reply) < 400)
        m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
}

void HttpTransfer::closeFile()
{
    if (m_job.fd >= 0)
        ::close(m_job.fd);
    m_job.fd = -1;
}

void HttpTransfer::report(bool now)
{
    const qint64 since = m_sinceReport.elapsed();
    // Example: 40 ms after the last report, report(false) starts the timer for 60 ms. Further
    // calls in the meantime leave it running, so one report covers them all.
    if (!now && since < ReportIntervalMs) {
        if (!m_reportLater->isActive())
            m_reportLater->start(int(ReportIntervalMs - since));
        return;
    }
    m_reportLater->stop();
    m_sinceReport.restart();
    emit progressed(m_received, m_total, m_job.record.acceptsRanges);
}

bool HttpTransfer::roomFor(qint64 bytes)
{
    // Remembered so that onReadyRead knows when the next check is due.
    m_spaceCheckedAt = m_received;
    qint64 free = 0;
    qint64 disk = 0;
    // When the space cannot be read, writing goes ahead.
    if (!SaveBounds::diskSpace(m_job.fd, &free, &disk))
        return true;
    // A resumable ".part" is kept: with room made, the same request continues it.
    const QString why = SaveBounds::diskRefusal(free, disk, bytes, m_job.folder);
    if (why.isEmpty())
        return true;
    fail(why, m_received > 0);
    return false;
}

QString HttpTransfer::networkReason() const
{
    // Without a reply there is no status or error to describe.
    return m_reply ? replyFailureText(*m_reply, m_received) : u"Download failed"_s;
}
