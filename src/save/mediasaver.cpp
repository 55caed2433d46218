/*
 * Saves media files over HTTP for MediaSaver. startFile builds a TransferJob from the request and
 * the policy. place() then either reopens a ".part" an earlier run left for the same video or
 * creates a fresh numbered one with its resume record. A MediaDownload runs an HttpTransfer in the
 * saver's thread and relays its signals, which a generation counter guards so that a halted
 * transfer's late signals are ignored. m_reserved holds the final paths of downloads in progress
 * so that place() passes over their parts. save() asks each saver in m_savers in turn, and
 * FileSaver forwards to startFile.
 */
#include "mediasaver.h"

#include "resumerecord.h"
#include "safefile.h"
#include "streamdownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr int MaxNameBytes = 200; // leaves room for " (n)", the extension and ".part.resume"
// The result is ignored, so a file that is already gone is not an error.
void unlinkPath(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

// Uses lstat, so a symbolic link at the path gives the link's own size, not its target's; -1 when
// the path cannot be examined.
qint64 sizeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

// Flags C0 and C1 control characters and the ASCII characters that common file systems reserve in
// paths; cleanFileName turns each into '_'. The list is checked only below 0x80, so the char16_t
// cast never shortens a wider code point into a false match.
bool isUnsafeChar(char32_t u)
{
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) ||
           (u < 0x80 && QStringView(u"/\\:*?\"<>|").contains(QChar(char16_t(u))));
}

// Invisible marks (bidi controls, zero-width characters, soft hyphens, ...) can hide a
// file's real name or extension.
bool isInvisible(char32_t u)
{
    return QChar::category(u) == QChar::Other_Format;
}

// Names some file systems refuse or give another meaning, whatever the extension.
bool isReservedStem(const QString &name)
{
    // The stem is what comes before the first dot, so "con.tar.gz" gives "CON"; it is upper-cased
    // and trimmed because the check ignores case and surrounding blanks.
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed = {u"CON"_s,    u"PRN"_s,     u"AUX"_s,   u"NUL"_s,
                                      u"CONIN$"_s, u"CONOUT$"_s, u"CLOCK$"_s};
    if (fixed.contains(stem))
        return true;
    // COM0 to COM9 and LPT0 to LPT9: exactly four characters, the last a digit.
    return stem.size() == 4 && (stem.startsWith(u"COM"_s) || stem.startsWith(u"LPT"_s)) &&
           stem.at(3) >= u'0' && stem.at(3) <= u'9';
}

// Qt's HTTP thread takes a fresh buffer for each read from the socket. With glibc's
// defaults every such buffer is memory new from the kernel (mapped for it, or its heap
// trimmed back after the last one), so each page of the file cost a page fault: half the
// transfer's CPU, and 0.6x curl's rate. Freed blocks of up to a few MiB are kept for reuse
// instead. What is kept is bounded: the reply's buffer is, and the saver's threads (one
// arena each) live as long as the saver, not one per file.
void keepFreedBuffers()
{
#ifdef __GLIBC__
    // A static initialiser, so the settings are made once per process however many savers are
    // built.
    static const bool done = [] {
        // Blocks under 8 MiB come from the heap rather than from their own mapping, and free
        // memory at the top of the heap goes back to the kernel only past 16 MiB.
        mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
        return true;
    }();
    Q_UNUSED(done);
#endif
}

} // namespace

MediaDownload::MediaDownload(const TransferJob &job, QThread &thread, int stallSeconds,
                             QObject *parent)
    : Download(job.basePath, job.partPath, stallSeconds, parent)
    , m_job(job)
    , m_thread(thread)
{
    // The descriptor stays with the caller until launch() hands it to the transfer, so the copy
    // kept here holds none.
    m_job.fd = -1;
    // The shown path is the numbered name place() picked, or the base path itself when the policy
    // replaces existing files.
    setPaths(job.finalName == FinalName::Replace ? job.basePath
                                                 : SafeFile::numbered(job.basePath, job.number),
             job.partPath);
}

MediaDownload::~MediaDownload()
{
    // Leaving with the program: the ".part" stays for the next run.
    if (state() == State::Running)
        stop();
}

// Each launch makes a fresh transfer under a new generation. The lambdas capture that generation,
// so signals still queued from a transfer halted earlier cannot change this download.
void MediaDownload::launch(int fd, qint64 offset)
{
    TransferJob job = m_job;
    job.fd = fd;
    job.offset = offset;
    m_transfer = new HttpTransfer(job);
    m_transfer->moveToThread(&m_thread);
    const int generation = ++m_generation;
    m_partKept = false;
    connect(m_transfer, &HttpTransfer::progressed, this,
            [this, generation](qint64 received, qint64 total, bool ranges) {
                if (generation != m_generation)
                    return;
                m_acceptsRanges = ranges;
                setReceived(received, total);
            });
    connect(m_transfer, &HttpTransfer::finished, this,
            [this, generation](const QString &path, qint64 bytes) {
                if (generation != m_generation)
                    return;
                setReceived(bytes, total());
                // The final path is taken from the transfer's own report.
                setPaths(path, partPath());
                m_transfer->deleteLater();
                m_transfer = nullptr;
                end(State::Finished);
            });
    connect(m_transfer, &HttpTransfer::failed, this,
            [this, generation](const QString &reason, bool keepPart, bool ranges) {
                if (generation != m_generation)
                    return;
                m_partKept = keepPart;
                m_acceptsRanges = ranges;
                m_transfer->deleteLater();
                m_transfer = nullptr;
                end(State::Failed, reason);
            });
    // A resumed download shows the total its record holds at once; a fresh one shows an unknown
    // total (-1) until the first progress.
    begin(offset, offset > 0 ? m_job.record.total : -1);
    // Queued, so that start() runs in the saver's thread, where the transfer now lives.
    QMetaObject::invokeMethod(m_transfer, &HttpTransfer::start, Qt::QueuedConnection);
}

void MediaDownload::endLater(State state, const QString &text)
{
    // After the caller has had the chance to connect.
    QTimer::singleShot(0, this, [this, state, text] { end(state, text); });
}

// Blocks until the transfer's thread has run halt(), so once this returns true nothing more is
// written to the part and bytes holds what was received. Being a blocking queued call, it must not
// run in m_thread itself.
bool MediaDownload::haltTransfer(qint64 *bytes)
{
    if (!m_transfer)
        return false;
    bool halted = false;
    HttpTransfer *transfer = m_transfer;
    QMetaObject::invokeMethod(
        transfer,
        [transfer, &halted, bytes] {
            halted = transfer->halt();
            *bytes = transfer->received();
        },
        Qt::BlockingQueuedConnection);
    if (!halted)
        return false; // it ended by itself; its own signal settles the state
    // Every signal the halted transfer queued before halting now carries an old generation and is
    // dropped.
    ++m_generation;
    transfer->deleteLater();
    m_transfer = nullptr;
    return true;
}

// The resume record goes with the part, so a later place() finds neither.
void MediaDownload::removePart()
{
    unlinkPath(partPath());
    unlinkPath(ResumeRecord::pathFor(partPath()));
    m_partKept = false;
}

void MediaDownload::cancel()
{
    qint64 bytes = 0;
    // A transfer that already ended by itself is left alone; its own signal decides the state.
    if (state() != State::Running || !haltTransfer(&bytes))
        return;
    removePart();
    end(State::Cancelled, u"Cancelled"_s);
}

void MediaDownload::stop()
{
    qint64 bytes = 0;
    if (state() != State::Running || !haltTransfer(&bytes))
        return;
    setReceived(bytes, total());
    // An empty part is not worth resuming, so it and its record are removed; a missing part
    // (sizeOf gives -1) takes the same branch.
    if (sizeOf(partPath()) > 0)
        m_partKept = true;
    else
        removePart();
    end(State::Stopped, u"Stopped"_s);
}

bool MediaDownload::canResume() const
{
    // Only a failed download qualifies, and only when the transfer kept its part and the server
    // answered with byte ranges.
    return state() == State::Failed && m_partKept && m_acceptsRanges;
}

// Reads the part's record, reopens the part and claims it. Any failure, or a record for another
// video, clears m_partKept so canResume() turns false and nothing restarts.
void MediaDownload::resume()
{
    if (!canResume())
        return;
    const ResumeRecord record = ResumeRecord::read(ResumeRecord::pathFor(partPath()));
    const int fd = SafeFile::openExisting(partPath());
    if (fd < 0 || !SafeFile::claim(fd, partPath()) || !record.isSameVideo(m_job.record)) {
        if (fd >= 0)
            ::close(fd);
        m_partKept = false;
        return;
    }
    m_job.record = record;
    // The transfer continues from the descriptor's current position, as openExisting left it.
    launch(fd, qint64(::lseek(fd, 0, SEEK_CUR)));
}

// Files over HTTP, the saver's own transfers.
class MediaSaver::FileSaver final : public Saver {
public:
    explicit FileSaver(MediaSaver &owner)
        : m_owner(owner)
    {
    }
    bool handles(const MediaRequest &request) const override
    {
        return request.kind == MediaRequest::Kind::File;
    }
    Download *save(const MediaRequest &request, const SaveSettings &, QObject *) override
    {
        return m_owner.startFile(request);
    }

private:
    MediaSaver &m_owner;
};

MediaSaver::MediaSaver(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder))
    , m_network(new QNetworkAccessManager)
{
    keepFreedBuffers();
    // Replies are deleted by the code that uses them, not by the manager.
    m_network->setAutoDeleteReplies(false);
    m_network->setCookieJar(new SaverCookieJar(m_network));
    // The manager, with its cookie jar as its child, moves to the saver's thread before that
    // thread starts.
    m_network->moveToThread(&m_thread);
    m_thread.setObjectName(u"saver"_s);
    m_thread.start();
    // FileSaver comes first and StreamSaver second; addSaver puts any other saver before both.
    m_savers.push_back(std::make_unique<FileSaver>(*this));
    m_savers.push_back(std::make_unique<StreamSaver>());
}

MediaSaver::~MediaSaver()
{
    // Keeps every ".part" as quitting does, before the downloads are deleted.
    stopAll();
    // The downloads go before the thread their transfers run in.
    qDeleteAll(findChildren<MediaDownload *>(Qt::FindDirectChildrenOnly));
    // The manager lives in m_thread, so it is deleted there, and the thread is told to quit only
    // after that delete has finished.
    QNetworkAccessManager *network = m_network;
    QMetaObject::invokeMethod(
        network, [network] { delete network; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString MediaSaver::defaultFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Falls back to the home folder when there is no download location or it cannot be created.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::homePath();
    return folder;
}

QList<Download *> MediaSaver::running() const
{
    QList<Download *> out;
    for (Download *d : findChildren<Download *>(Qt::FindDirectChildrenOnly))
        if (d->state() == Download::State::Running)
            out.append(d);
    return out;
}

void MediaSaver::stopAll()
{
    for (Download *d : running())
        d->stop();
}

// Walks code points: invisible marks are dropped, line and paragraph separators become spaces and
// unsafe characters become '_'; simplified() then collapses runs of whitespace. For example "a/b"
// followed by a zero-width space, then "c." becomes "a_bc".
QString MediaSaver::cleanFileName(const QString &title)
{
    QList<char32_t> kept;
    for (const char32_t u : title.toUcs4()) {
        if (isInvisible(u))
            continue;
        const QChar::Category category = QChar::category(u);
        if (category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            kept.append(U' ');
        else
            kept.append(isUnsafeChar(u) ? U'_' : u);
    }
    QString name = QString::fromUcs4(kept.constData(), kept.size()).simplified();
    // A leading dot hides the file; trailing dots and blanks are dropped by some systems.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    // Chops UTF-16 units until the UTF-8 form fits, taking the two units of a surrogate pair
    // together so that no half character is left; a 250-byte title ends at 200 bytes or fewer.
    while (name.toUtf8().size() > MaxNameBytes)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    name = name.trimmed();
    // A reserved stem gets '_' before its first dot: "con.mp4" becomes "con_.mp4", and "lpt1"
    // becomes "lpt1_".
    if (!name.isEmpty() && isReservedStem(name)) {
        const qsizetype dot = name.indexOf(u'.');
        name.insert(dot < 0 ? name.size() : dot, u'_');
    }
    return name;
}

QString MediaSaver::fileNameFor(const MediaRequest &request)
{
    QString stem = cleanFileName(request.pageTitle);
    if (stem.isEmpty())
        stem = u"video"_s;
    // The extension is cleaned too; an empty title with extension "mp4" gives "video.mp4".
    const QString extension = cleanFileName(request.extension);
    return extension.isEmpty() ? stem : QString(stem + u'.' + extension);
}

// On success the job holds the numbered name, the part path, its open, claimed descriptor and the
// offset to continue from; on failure error says why.
bool MediaSaver::place(TransferJob &job, QString *error)
{
    const QString &base = job.basePath;
    // The ".part" an earlier request for this video left, if any: numbered names are taken
    // in order, so the search ends at the first number with nothing at all.
    for (int n = 0; n <= SafeFile::MaxNumber; ++n) {
        const QString path = SafeFile::numbered(base, n);
        const QString part = path + u".part"_s;
        const bool partThere = SafeFile::taken(part);
        if (!partThere && !SafeFile::taken(path))
            break;
        // A number with only a final file has nothing to resume, and a part whose final path a
        // running download reserved belongs to that download.
        if (!partThere || m_reserved.contains(path))
            continue;
        const ResumeRecord record = ResumeRecord::read(ResumeRecord::pathFor(part));
        if (!record.isSameVideo(job.record))
            continue;
        // When resuming is off, the matching old part and its record are deleted and a fresh part
        // is made below.
        if (!m_policy.resume) {
            unlinkPath(part);
            unlinkPath(ResumeRecord::pathFor(part));
            break;
        }
        const int fd = SafeFile::openExisting(part);
        if (fd < 0)
            continue;
        if (!SafeFile::claim(fd, part)) {
            ::close(fd); // another program is saving it right now
            continue;
        }
        job.number = n;
        job.partPath = part;
        job.fd = fd;
        job.offset = qint64(::lseek(fd, 0, SEEK_CUR));
        // The stored record is kept, but this request's media address replaces the one it held.
        const QUrl media = job.record.media;
        job.record = record;
        job.record.media = media;
        return true;
    }
    const bool replacing = m_policy.existing == SavePolicy::Existing::Overwrite;
    // replacing is passed for the Overwrite policy; the callback counts paths reserved by running
    // downloads as taken.
    SafeFile::FreePart free = SafeFile::createFreePart(
        base, replacing, [this](const QString &path) { return m_reserved.contains(path); });
    if (free.fd < 0) {
        *error = free.error;
        return false;
    }
    SafeFile::claim(free.fd, free.part);
    // Known from the start, so that even a run killed before any answer is resumed.
    if (!job.record.write(ResumeRecord::pathFor(free.part))) {
        ::close(free.fd);
        unlinkPath(free.part);
        *error = u"Cannot write to the download folder "_s + m_folder;
        return false;
    }
    job.number = free.number;
    job.partPath = free.part;
    job.fd = free.fd;
    job.offset = 0;
    return true;
}

MediaDownload *MediaSaver::start(const MediaRequest &request)
{
    MediaDownload *download = startFile(request);
    emit downloadStarted(download);
    return download;
}

MediaDownload *MediaSaver::startFile(const MediaRequest &request)
{
    TransferJob job;
    job.request = request;
    job.network = m_network;
    job.folder = m_folder;
    job.basePath = m_folder + u'/' + fileNameFor(request);
    job.finalName = m_policy.existing == SavePolicy::Existing::Overwrite ? FinalName::Replace
                                                                         : FinalName::Numbered;
    job.record.page = request.pageUrl;
    job.record.title = request.pageTitle;
    job.record.extension = request.extension;
    job.record.media = request.url;
    job.maxBytes = m_policy.maxFileSize;

    QString error;
    bool skip = false;
    const QFileInfo dir(m_folder);
    const QString scheme = request.url.scheme().toLower();
    // The first check that fails sets the error. Skip ends early when the base name is taken;
    // otherwise place() opens a part and sets job.fd when it succeeds.
    if (scheme != u"http" && scheme != u"https")
        error = u"Not a web address: "_s + request.url.toDisplayString();
    else if (!dir.exists())
        error = u"The download folder does not exist: "_s + m_folder;
    else if (!dir.isDir())
        error = u"The download folder is not a folder: "_s + m_folder;
    else if (m_policy.existing == SavePolicy::Existing::Skip && SafeFile::taken(job.basePath))
        skip = true;
    else
        place(job, &error);

    // A download object is made even when nothing can start, so the caller always gets one;
    // endLater queues its end until the caller has connected.
    auto *download = new MediaDownload(job, m_thread, m_stallSeconds, this);
    if (skip) {
        download->setSkipped();
        download->endLater(Download::State::Finished, {});
    } else if (job.fd < 0) {
        download->endLater(Download::State::Failed, error);
    } else {
        // The reserved path is the download's final, possibly numbered, path; it is released when
        // the download finishes or fails.
        const QString path = download->path();
        m_reserved.insert(path);
        auto release = [this, path] { m_reserved.remove(path); };
        connect(download, &Download::finished, this, release);
        connect(download, &Download::failed, this, release);
        download->launch(job.fd, job.offset);
    }
    return download;
}

Download *MediaSaver::save(const MediaRequest &request)
{
    const SaveSettings settings{m_folder, m_policy, m_stallSeconds};
    // The first saver whose handles() accepts the request saves it.
    for (const std::unique_ptr<Saver> &saver : m_savers) {
        if (!saver->handles(request))
            continue;
        Download *download = saver->save(request, settings, this);
        emit downloadStarted(download);
        return download;
    }
    return start(request); // it says why a request nothing handles cannot be saved
}

void MediaSaver::addSaver(std::unique_ptr<Saver> saver)
{
    m_savers.insert(m_savers.begin(), std::move(saver));
}
