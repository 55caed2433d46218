#include "streamdownload.h"

#include "mediasaver.h"
#include "safefile.h"
#include "streamcopy.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTimer>

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The file the copy writes, made on the copy's thread once the container is known.
struct StreamDownload::Output {
    QMutex mutex;
    int fd = -1;
    int number = 0;
    QString path; // the name it is to have
    QString part;
};

StreamDownload::StreamDownload(const MediaRequest &request, QString stem, const SavePolicy &policy,
                               int stallSeconds, QObject *parent)
    : Download(stem + u".mp4"_s, stem + u".mp4.part"_s, stallSeconds, parent)
    , m_request(request)
    , m_stem(std::move(stem))
    , m_overwrite(policy.existing == SavePolicy::Existing::Overwrite)
    , m_skip(policy.existing == SavePolicy::Existing::Skip)
    , m_stallSeconds(stallSeconds)
    , m_output(std::make_shared<Output>())
{
}

StreamDownload::~StreamDownload()
{
    if (state() == State::Running)
        stop();
    delete m_copy;
    discardOutput();
}

void StreamDownload::launch()
{
    // Either container may come: a file of either name counts as the video saved.
    for (const QString &extension : {u"mp4"_s, u"mkv"_s}) {
        const QString path = m_stem + u'.' + extension;
        if (m_skip && SafeFile::taken(path)) {
            setPaths(path, path + u".part"_s);
            setSkipped();
            QTimer::singleShot(0, this, [this] { end(State::Finished); });
            return;
        }
    }
    m_copy = new StreamCopy(this);
    m_copy->setStallSeconds(m_stallSeconds);
    connect(m_copy, &StreamCopy::progress, this,
            [this](qint64 bytes, double done, double total) { onProgress(bytes, done, total); });
    connect(m_copy, &StreamCopy::finished, this, &StreamDownload::onFinished);
    connect(m_copy, &StreamCopy::failed, this, &StreamDownload::onFailed);

    StreamSource source{m_request.url, m_request.referrer, m_request.userAgent, m_request.cookies};
    // Runs on the copy's thread: the first free name for this container, taken at once
    // by its ".part", so that no other download can have it.
    const auto open = [output = m_output, stem = m_stem,
                       overwrite = m_overwrite](const QString &extension) {
        const QString base = stem + u'.' + extension;
        const SafeFile::FreePart free = SafeFile::createFreePart(base, overwrite);
        if (free.fd < 0)
            return StreamOutput{-1, free.error};
        QMutexLocker lock(&output->mutex);
        output->fd = free.fd;
        output->number = free.number;
        output->path = free.path;
        output->part = free.part;
        return StreamOutput{free.fd, {}};
    };
    begin(0, -1);
    m_copy->start(source, open);
}

void StreamDownload::onProgress(qint64 inputBytes, double secondsDone, double totalSeconds)
{
    {
        QMutexLocker lock(&m_output->mutex);
        if (!m_output->path.isEmpty())
            setPaths(m_output->path, m_output->part);
    }
    setSeconds(secondsDone, totalSeconds);
    setReceived(inputBytes, -1);
}

void StreamDownload::onFinished()
{
    if (state() != State::Running)
        return;
    QString path;
    QString part;
    int number = 0;
    {
        QMutexLocker lock(&m_output->mutex);
        ::close(m_output->fd);
        m_output->fd = -1;
        path = m_output->path;
        part = m_output->part;
        number = m_output->number;
        m_output->part.clear(); // it is the file now, whatever its name
    }
    QString error;
    QString saved;
    if (m_overwrite) {
        const int e = SafeFile::replace(part, path);
        if (e == 0)
            saved = path;
        else
            error = u"Cannot save "_s + path + u": "_s + SafeFile::errorText(e);
    } else {
        // Numbered from the name its ".part" held: a file that appeared meanwhile is kept.
        const QString dot = path.section(u'.', -1);
        saved = SafeFile::moveToFreeName(part, m_stem + u'.' + dot, number, &error);
    }
    if (saved.isEmpty()) {
        ::unlink(QFile::encodeName(part).constData());
        end(State::Failed, error);
        return;
    }
    setPaths(saved, part);
    end(State::Finished);
}

void StreamDownload::onFailed(const QString &reason)
{
    if (state() != State::Running)
        return;
    discardOutput();
    end(State::Failed, reason);
}

void StreamDownload::discardOutput()
{
    QMutexLocker lock(&m_output->mutex);
    if (m_output->fd >= 0)
        ::close(m_output->fd);
    m_output->fd = -1;
    if (!m_output->part.isEmpty())
        ::unlink(QFile::encodeName(m_output->part).constData());
    m_output->part.clear();
}

void StreamDownload::halt(State state, const QString &text)
{
    if (this->state() != State::Running || !m_copy)
        return;
    // The copy notices within a moment (libavformat asks between reads); its thread is
    // waited for, so that nothing writes the file once it is removed.
    m_copy->disconnect(this);
    delete m_copy;
    m_copy = nullptr;
    discardOutput();
    end(state, text);
}

void StreamDownload::cancel()
{
    halt(State::Cancelled, u"Cancelled"_s);
}

void StreamDownload::stop()
{
    halt(State::Stopped, u"Stopped"_s);
}

Download *StreamSaver::save(const MediaRequest &request, const SaveSettings &settings,
                            QObject *parent)
{
    QString stem = MediaSaver::cleanFileName(request.pageTitle);
    if (stem.isEmpty())
        stem = u"video"_s;
    auto *download = new StreamDownload(request, settings.folder + u'/' + stem, settings.policy,
                                        settings.stallSeconds, parent);
    download->launch();
    return download;
}
