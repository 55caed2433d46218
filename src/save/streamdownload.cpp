/*
 * Runs one stream save as a Download. launch picks the output name, either reopening a matching
 * leftover ".part" or creating a free numbered one, and run hands the open descriptor to a
 * StreamSave living on its own thread. Progress, finish and failure come back as queued calls,
 * each ignored once the download is no longer Running. On finish the joined file is moved to its
 * final name and the ".part" with its record and pieces file is deleted; halt always comes first
 * so the save thread no longer writes. After a failure that keeps the ".part", the descriptor
 * stays open so resume can start a new StreamSave on it.
 */
#include "streamdownload.h"

#include "mediasaver.h"
#include "safefile.h"
#include "streamsave.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Errors from unlink are ignored, so a path that does not exist is simply left alone.
void unlinkPath(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}
} // namespace

// The paths start as the unnumbered ".mp4" and its ".part"; launch replaces them once a name is
// chosen. Only Overwrite and Skip set a flag; any other value of existing leaves both false.
StreamDownload::StreamDownload(const MediaRequest &request, QString stem, const SavePolicy &policy,
                               int stallSeconds, QObject *parent)
    : Download(stem + u".mp4"_s, stem + u".mp4.part"_s, stallSeconds, parent)
    , m_request(request)
    , m_stem(std::move(stem))
    , m_overwrite(policy.existing == SavePolicy::Existing::Overwrite)
    , m_skip(policy.existing == SavePolicy::Existing::Skip)
    , m_resume(policy.resume)
    , m_concurrent(policy.concurrentFragments)
    , m_liveSeconds(policy.liveSeconds)
    , m_piecesPerRead(policy.piecesPerRead)
    , m_stallSeconds(stallSeconds)
{
}

StreamDownload::~StreamDownload()
{
    // A save still running is halted and ended as Stopped, which removes nothing, so its ".part"
    // and record stay for a later request of the same video.
    if (state() == State::Running) {
        halt();
        end(State::Stopped, u"Stopped"_s);
    }
    // Does nothing when no save is left, so the descriptor is closed only after no thread can
    // write through it.
    halt();
    if (m_fd >= 0)
        ::close(m_fd);
}

void StreamDownload::launch()
{
    // launch runs inside StreamSaver::save before the caller holds the download, so an immediate
    // end is queued to the event loop instead of emitted now.
    const auto endSoon = [this](State state, const QString &text) {
        QTimer::singleShot(0, this, [this, state, text] { end(state, text); });
    };
    // Either container may come: a file of either name counts as the video saved.
    for (const QString &extension : {u"mp4"_s, u"mkv"_s}) {
        const QString path = m_stem + u'.' + extension;
        // With Skip, an existing "<stem>.mp4" or "<stem>.mkv" ends the download as Finished, its
        // paths pointing at that file.
        if (m_skip && SafeFile::taken(path)) {
            setPaths(path, path + u".part"_s);
            setSkipped();
            endSoon(State::Finished, {});
            return;
        }
    }
    const QString base = m_stem + u".mp4"_s;
    // The MKV of a number counts as taken too: the stream may have been saved in either.
    const auto mkvOf = [](const QString &mp4Path) -> QString {
        // chopped(3) drops "mp4", so "video.mp4" becomes "video.mkv".
        return mp4Path.chopped(3) + u"mkv"_s;
    };
    // An earlier save of this video, cut short, whose owner is gone, goes on. Numbered names
    // are taken in order, so the search ends at the first number with nothing at all.
    for (int n = 0; n <= SafeFile::MaxNumber; ++n) {
        const QString path = SafeFile::numbered(base, n);
        const QString part = path + u".part"_s;
        // Example: number 0 has a saved file but no ".part", so the loop goes on; number 1 has a
        // ".part" and is examined; number 2 has nothing at all and ends the search.
        const bool partThere = SafeFile::taken(part);
        if (!partThere && !SafeFile::taken(path) && !SafeFile::taken(mkvOf(path)))
            break;
        if (!partThere)
            continue;
        const StreamRecord record = StreamRecord::read(StreamRecord::pathFor(part));
        // A ".part" whose record names another video belongs to that video and is passed over.
        if (!record.isSameVideo(m_request))
            continue;
        const int fd = SafeFile::openExisting(part);
        if (fd < 0 || !SafeFile::claim(fd, part)) {
            if (fd >= 0)
                ::close(fd); // another program is saving it right now
            continue;
        }
        // Without resume the leftover is reused but emptied and its record deleted, so the save
        // starts from nothing under the same number.
        if (!m_resume && ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            continue;
        }
        if (!m_resume)
            unlinkPath(StreamRecord::pathFor(part));
        m_fd = fd;
        m_number = n;
        setPaths(path, part);
        run();
        return;
    }
    // No leftover fits, so createFreePart makes a new ".part" under a free number; the check also
    // counts a number as taken when its ".mkv" exists, unless overwriting.
    const SafeFile::FreePart free =
        SafeFile::createFreePart(base, m_overwrite, [&](const QString &path) {
            return !m_overwrite && SafeFile::taken(mkvOf(path));
        });
    if (free.fd < 0) {
        begin(0, -1);
        endSoon(State::Failed, free.error);
        return;
    }
    SafeFile::claim(free.fd, free.part);
    m_fd = free.fd;
    m_number = free.number;
    setPaths(free.path, free.part);
    run();
}

void StreamDownload::run()
{
    StreamSaveJob job;
    job.request = m_request;
    job.fd = m_fd;
    job.partPath = partPath();
    job.concurrent = m_concurrent;
    job.stallSeconds = m_stallSeconds;
    job.liveSeconds = m_liveSeconds;
    job.piecesPerRead = m_piecesPerRead;
    // Until a failure reports otherwise, the ".part" counts as kept, so a failed save can be
    // resumed.
    m_partKept = true;
    m_save = new StreamSave(job);
    m_thread = new QThread;
    m_thread->setObjectName(u"stream save"_s);
    m_save->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_save, &StreamSave::start);
    connect(m_save, &StreamSave::progress, this, &StreamDownload::onProgress);
    // The duration the save reports is dropped; only the joined path, extension and warning are
    // passed on.
    connect(m_save, &StreamSave::finished, this,
            [this](const QString &joined, const QString &extension, double,
                   const QString &warning) { onFinished(joined, extension, warning); });
    connect(m_save, &StreamSave::failed, this, &StreamDownload::onFailed);
    begin(0, -1);
    m_thread->start();
}

void StreamDownload::onProgress(qint64 bytes, double secondsDone, double secondsTotal, bool live)
{
    if (state() != State::Running)
        return;
    // Each report refreshes m_live, which decides whether stop finishes the recording or halts it.
    m_live = live;
    setSeconds(secondsDone, secondsTotal);
    setReceived(bytes, -1);
}

void StreamDownload::onFinished(const QString &joined, const QString &extension,
                                const QString &warning)
{
    if (state() != State::Running)
        return;
    // The thread must be gone before the ".part" is deleted and the joined file moved.
    halt();
    // The joined file holds it all now; its ".part" would keep the name taken.
    const QString part = partPath();
    // With false, the ".join" file is left, as the joined result is still to be moved; the
    // descriptor is closed here too.
    removePart(false);
    const QString base = m_stem + u'.' + extension;
    QString error;
    QString saved;
    if (m_overwrite) {
        const QString path = SafeFile::numbered(base, m_number);
        // A nonzero code from replace is turned into the error text.
        const int e = SafeFile::replace(joined, path);
        if (e == 0)
            saved = path;
        else
            error = u"Cannot save "_s + path + u": "_s + SafeFile::errorText(e);
    } else {
        // Numbered from the name its ".part" held: a file that appeared meanwhile is kept.
        saved = SafeFile::moveToFreeName(joined, base, m_number, &error);
    }
    if (saved.isEmpty()) {
        // The ".part" is already deleted and m_partKept is false, so a failure here leaves nothing
        // to resume.
        unlinkPath(joined);
        end(State::Failed, error);
        return;
    }
    setPaths(saved, part);
    end(State::Finished, warning);
}

void StreamDownload::onFailed(const QString &reason, bool partKept)
{
    if (state() != State::Running)
        return;
    halt();
    // When the save reports its ".part" unusable, it and its record are deleted and m_partKept
    // clears, so canResume turns false.
    if (!partKept)
        removePart();
    end(State::Failed, reason);
}

void StreamDownload::removePart(bool joinedToo)
{
    unlinkPath(partPath());
    unlinkPath(StreamRecord::pathFor(partPath()));
    unlinkPath(StreamRecord::piecesPathFor(partPath()));
    if (joinedToo)
        unlinkPath(partPath() + u".join"_s);
    m_partKept = false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void StreamDownload::halt()
{
    if (!m_save)
        return;
    m_save->disconnect(this);
    m_save->cancelJoin();
    StreamSave *save = m_save;
    // The save is deleted on its own thread while this call blocks; only after that is the thread
    // asked to quit, waited for and freed.
    QMetaObject::invokeMethod(
        save, [save] { delete save; }, Qt::BlockingQueuedConnection);
    m_save = nullptr;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

void StreamDownload::cancel()
{
    if (state() != State::Running)
        return;
    halt();
    // A cancel deletes the ".part", its record, pieces and ".join" files, so nothing is left to
    // resume.
    removePart();
    end(State::Cancelled, u"Cancelled"_s);
}

void StreamDownload::stop()
{
    if (state() != State::Running)
        return;
    // The live save is not halted: finishLive is queued to its thread and the state stays Running
    // until the save reports finished or failed.
    if (m_live && m_save) {
        // A live recording stopped is a recording finished.
        QMetaObject::invokeMethod(m_save, &StreamSave::finishLive, Qt::QueuedConnection);
        return;
    }
    // The descriptor and ".part" stay, for a later request of the same video.
    halt();
    end(State::Stopped, u"Stopped"_s);
}

void StreamDownload::resume()
{
    // Only a failed save whose ".part" was kept and whose descriptor is still open restarts, on
    // the same descriptor and number.
    if (!canResume() || m_fd < 0)
        return;
    run();
}

Download *StreamSaver::save(const MediaRequest &request, const SaveSettings &settings,
                            QObject *parent)
{
    // A page title that cleans down to nothing gives the stem "<folder>/video".
    QString stem = MediaSaver::cleanFileName(request.pageTitle);
    if (stem.isEmpty())
        stem = u"video"_s;
    auto *download = new StreamDownload(request, settings.folder + u'/' + stem, settings.policy,
                                        settings.stallSeconds, parent);
    download->launch();
    return download;
}
