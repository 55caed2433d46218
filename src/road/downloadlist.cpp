/*
 * Keeps the downloads table as a list of rows, newest first, each known by a generated id rather
 * than its position, because positions shift as rows are inserted at the top or removed. follow
 * ties a row to a run and, once the run starts a save, to its download. The private handlers look
 * the row up by id on each signal, update it and report through changed, which writes the JSON
 * file only when a row's state changes. load and save carry every row field through that file, and
 * stop, again and remove act on a row by its current index.
 */
#include "downloadlist.h"

#include "download.h"
#include "loaderror.h"
#include "progresswords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMetaEnum>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// How far a save is, as its download tells; the rate is the caller's to set.
void takeProgress(DownloadList::Row &r, const Download &d)
{
    r.received = d.received();
    r.total = d.total();
    r.secondsDone = d.secondsDone();
    r.secondsTotal = d.secondsTotal();
}

QString phaseKey(DownloadList::Phase phase)
{
    // Writes the enum key in lower case, so Phase::Saving is stored as "saving"; phaseOf reverses
    // this.
    return QString::fromLatin1(QMetaEnum::fromType<DownloadList::Phase>().valueToKey(int(phase)))
        .toLower();
}

DownloadList::Phase phaseOf(const QString &key)
{
    bool ok = false;
    // Rebuilds the key by upper-casing its first letter: "saving" becomes "Saving", which
    // keyToValue finds. An empty or unknown key fails the lookup and the row reads back as
    // Stopped.
    const QByteArray name =
        key.isEmpty() ? QByteArray() : (key.left(1).toUpper() + key.mid(1)).toLatin1();
    const int value = QMetaEnum::fromType<DownloadList::Phase>().keyToValue(name.constData(), &ok);
    return ok ? DownloadList::Phase(value) : DownloadList::Phase::Stopped;
}

bool running(DownloadList::Phase phase)
{
    // The phases of a row that has not ended; load turns any of these into Stopped, since nothing
    // of them survives a restart.
    return phase == DownloadList::Phase::Looking || phase == DownloadList::Phase::Waiting ||
           phase == DownloadList::Phase::Saving || phase == DownloadList::Phase::Recording;
}

} // namespace

DownloadList::DownloadList(const QString &file, QObject *parent)
    : QAbstractTableModel(parent)
    , m_file(file)
{
}

QString DownloadList::defaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/downloads.json"_s;
}

bool DownloadList::load()
{
    if (m_file.isEmpty())
        return false;
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Unreadable or non-array JSON yields an empty array, so the model resets to no rows and load
    // still returns true.
    const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).array();
    beginResetModel();
    m_rows.clear();
    for (const auto &value : rows) {
        const QJsonObject o = value.toObject();
        Row r;
        r.id = o.value(u"id"_s).toString();
        r.page = QUrl(o.value(u"page"_s).toString());
        if (r.id.isEmpty() || !r.page.isValid())
            continue; // a row no one could ask for again
        r.site = o.value(u"site"_s).toInt();
        // A missing key takes the same default as Row's: -1 for format, total and both seconds,
        // meaning unknown.
        r.format = o.value(u"format"_s).toInt(-1);
        r.title = o.value(u"title"_s).toString();
        r.path = o.value(u"path"_s).toString();
        r.phase = phaseOf(o.value(u"phase"_s).toString());
        r.reason = o.value(u"reason"_s).toString();
        // Byte counts are stored as JSON numbers, which are doubles, and are cast back to qint64
        // here.
        r.received = qint64(o.value(u"received"_s).toDouble());
        r.total = qint64(o.value(u"total"_s).toDouble(-1));
        r.secondsDone = o.value(u"secondsDone"_s).toDouble(-1);
        r.secondsTotal = o.value(u"secondsTotal"_s).toDouble(-1);
        r.thumbnail = QUrl(o.value(u"thumbnail"_s).toString());
        r.added = QDateTime::fromString(o.value(u"added"_s).toString(), Qt::ISODate);
        r.resumable = o.value(u"resumable"_s).toBool();
        // What ran when the program ended ran no more: a save under way kept its ".part".
        if (running(r.phase)) {
            // Only a save can have kept a ".part" worth continuing; a row that was Looking,
            // Waiting or Recording comes back not resumable, so it offers Retry instead.
            r.resumable = r.phase == Phase::Saving;
            r.phase = Phase::Stopped;
            r.reason = tr("Stopped when Reelcatch ended");
        }
        // A rate is live only while a download reports; a row read from the file has none.
        r.rate = 0;
        m_rows.append(r);
    }
    endResetModel();
    return true;
}

bool DownloadList::save() const
{
    if (m_file.isEmpty())
        return false;
    QJsonArray rows;
    for (const Row &r : m_rows) {
        QJsonObject o;
        o.insert(u"id"_s, r.id);
        o.insert(u"page"_s, r.page.toString());
        o.insert(u"site"_s, r.site);
        o.insert(u"format"_s, r.format);
        o.insert(u"title"_s, r.title);
        o.insert(u"path"_s, r.path);
        o.insert(u"phase"_s, phaseKey(r.phase));
        o.insert(u"reason"_s, r.reason);
        o.insert(u"received"_s, double(r.received));
        o.insert(u"total"_s, double(r.total));
        o.insert(u"secondsDone"_s, r.secondsDone);
        o.insert(u"secondsTotal"_s, r.secondsTotal);
        o.insert(u"thumbnail"_s, r.thumbnail.toString());
        o.insert(u"added"_s, r.added.toString(Qt::ISODate));
        o.insert(u"resumable"_s, r.resumable);
        rows.append(o);
    }
    // The folder may not exist yet, so it is created first. QSaveFile replaces the list's file
    // only on commit, so a failed write leaves the earlier file in place.
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(rows).toJson(QJsonDocument::Indented));
    return file.commit();
}

void DownloadList::insertRow(const Row &row)
{
    // Row 0 is the top of the list, which is newest first.
    beginInsertRows({}, 0, 0);
    m_rows.prepend(row);
    endInsertRows();
    save();
}

void DownloadList::follow(RequestRun *run)
{
    Row r;
    // The id, not the index, names the row in every handler, because indexes shift as rows are
    // added or removed.
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.page = run->target().page;
    r.site = run->target().site;
    r.format = run->target().format;
    r.added = QDateTime::currentDateTimeUtc();
    const QString id = r.id;
    m_runs.insert(id, run);
    insertRow(r);
    // Each lambda captures the id by value, and this list is the connection's context, so the
    // connections end when the list is destroyed.
    connect(run, &RequestRun::phaseChanged, this, [this, id] { onPhase(id); });
    connect(run, &RequestRun::mediaFound, this,
            [this, id](const MediaRequest &media) { onMedia(id, media); });
    connect(run, &RequestRun::downloadStarted, this,
            [this, id](Download *download) { onDownload(id, download); });
    connect(run, &RequestRun::finished, this,
            [this, id](const RequestRun::Result &result) { onEnded(id, result); });
}

void DownloadList::addWaiting(const RunTarget &target)
{
    Row r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.page = target.page;
    r.site = target.site;
    r.format = target.format;
    r.phase = Phase::Waiting;
    r.reason = tr("Waits for a save to end");
    r.added = QDateTime::currentDateTimeUtc();
    insertRow(r);
}

std::optional<RunTarget> DownloadList::takeWaiting()
{
    // The oldest first: the list is newest first.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        // Copied, because remove drops the row from the list before its fields are returned.
        const Row r = m_rows.at(i);
        if (r.phase != Phase::Waiting)
            continue;
        // Its request gets a row of its own when it starts.
        remove(int(i));
        return RunTarget{r.page, r.site, r.format};
    }
    return std::nullopt;
}

int DownloadList::savingCount() const
{
    int n = 0;
    // Recording counts as a save here, so a live recording takes one of the MaxSaving slots.
    for (const Row &r : m_rows)
        if (r.phase == Phase::Saving || r.phase == Phase::Recording)
            ++n;
    return n;
}

int DownloadList::indexOf(const QString &id) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).id == id)
            return i;
    return -1;
}

void DownloadList::changed(const QString &id, bool phaseChanged)
{
    const int i = indexOf(id);
    if (i < 0)
        return;
    // Every column of the row is refreshed, since one progress step changes size, percent, rate
    // and time left together.
    emit dataChanged(index(i, 0), index(i, ColumnCount - 1));
    // Progress ticks every second; the file is written only when a row's state changes.
    if (phaseChanged)
        save();
}

void DownloadList::onPhase(const QString &id)
{
    const int i = indexOf(id);
    // The run is held through a QPointer, so a run already deleted reads as null and the signal is
    // ignored.
    RequestRun *run = m_runs.value(id);
    if (i < 0 || !run)
        return;
    Row &r = m_rows[i];
    // Observers hear of a run before it starts: its target is known from its first phase.
    if (run->target().page.isValid()) {
        r.page = run->target().page;
        r.site = run->target().site;
        r.format = run->target().format;
    }
    // Only the move to Saving is mirrored here; the row's other phases are set by onDownload and
    // onEnded.
    if (run->phase() == RequestRun::Phase::Saving)
        r.phase = Phase::Saving;
    changed(id, true);
}

void DownloadList::onMedia(const QString &id, const MediaRequest &media)
{
    const int i = indexOf(id);
    if (i < 0)
        return;
    Row &r = m_rows[i];
    // The page's title is set here; onDownload uses the file name only when no title has been set
    // by then.
    r.title = media.pageTitle;
    r.thumbnail = media.thumbnail;
    changed(id, true);
}

void DownloadList::onDownload(const QString &id, Download *download)
{
    const int i = indexOf(id);
    if (i < 0 || !download)
        return;
    // Kept under the row's id so onProgress, canStop and stop can reach the download until the run
    // ends.
    m_downloads.insert(id, download);
    Row &r = m_rows[i];
    r.phase = Phase::Saving;
    r.path = download->path();
    if (r.title.isEmpty())
        r.title = download->fileName();
    connect(download, &Download::progress, this, [this, id] { onProgress(id); });
    changed(id, true);
}

void DownloadList::onProgress(const QString &id)
{
    const int i = indexOf(id);
    Download *d = m_downloads.value(id);
    if (i < 0 || !d)
        return;
    Row &r = m_rows[i];
    takeProgress(r, *d);
    // The live rate is set here, not by takeProgress, so that onEnded can zero it instead.
    r.rate = d->rate();
    changed(id, false);
}

void DownloadList::onEnded(const QString &id, const RequestRun::Result &result)
{
    const int i = indexOf(id);
    if (i < 0)
        return;
    Row &r = m_rows[i];
    // Read before the switch overwrites the phase: only the end of a save or recording emits
    // saveEnded.
    const bool wasSaving = r.phase == Phase::Saving || r.phase == Phase::Recording;
    Download *d = m_downloads.value(id);
    // The download's last progress is kept, so a stopped or failed row still shows how far it got.
    if (d)
        takeProgress(r, *d);
    r.rate = 0;
    switch (result.outcome) {
    case RequestRun::Outcome::Saved:
    case RequestRun::Outcome::AlreadySaved:
        r.phase = Phase::Saved;
        // For a saved video, the result's text is the saved file's path.
        r.path = result.text;
        // The video is saved; what could not be kept with it is its row's reason.
        if (const RequestRun *run = m_runs.value(id))
            r.reason = run->kept().warnings.join(u"; "_s);
        else
            r.reason.clear();
        break;
    case RequestRun::Outcome::Stopped:
        r.phase = Phase::Stopped;
        r.reason = result.text;
        // Resumable only when the download keeps its ".part" on stop and at least one byte
        // arrived; otherwise the row offers Retry.
        r.resumable = d && d->keepsPartWhenStopped() && d->received() > 0;
        break;
    default: {
        r.phase = Phase::Failed;
        const QString sentence =
            loadFailureSentence(result.loadFailure, r.page, engineProxyAddress());
        // A load failure worded for this page replaces the run's own text; an empty sentence keeps
        // the run's text.
        r.reason = sentence.isEmpty() ? result.text : sentence;
        r.resumable = d && d->canResume();
        break;
    }
    }
    // The row no longer follows its run or download; later signals from them find no entry.
    m_runs.remove(id);
    m_downloads.remove(id);
    changed(id, true);
    if (wasSaving)
        emit saveEnded();
}

int DownloadList::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DownloadList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString DownloadList::phaseText(Phase phase)
{
    switch (phase) {
    case Phase::Looking:
        return tr("Looking");
    case Phase::Waiting:
        return tr("Waiting");
    case Phase::Saving:
        return tr("Saving");
    case Phase::Recording:
        return tr("Recording live");
    case Phase::Saved:
        return tr("Saved");
    case Phase::Failed:
        return tr("Failed");
    case Phase::Stopped:
        return tr("Stopped");
    }
    return {};
}

QString DownloadList::statusText(int i) const
{
    const Row &r = m_rows.at(i);
    return r.reason.isEmpty() ? phaseText(r.phase) : phaseText(r.phase) + u": "_s + r.reason;
}

QString DownloadList::sizeText(int i) const
{
    const Row &r = m_rows.at(i);
    // A stream with a known length shows time done of total time; other rows show bytes, with the
    // total only when it is known.
    if (r.secondsTotal > 0)
        return ProgressWords::duration(qint64(r.secondsDone)) + u" of "_s +
               ProgressWords::duration(qint64(r.secondsTotal));
    if (r.received <= 0 && r.total <= 0)
        return {};
    return r.total > 0
               ? ProgressWords::bytes(r.received) + u" of "_s + ProgressWords::bytes(r.total)
               : ProgressWords::bytes(r.received);
}

QString DownloadList::percentText(int i) const
{
    const Row &r = m_rows.at(i);
    // A saved row shows 100 % whatever its counts were.
    if (r.phase == Phase::Saved)
        return u"100 %"_s;
    double part = -1;
    // Stream time takes precedence over bytes. For example, 45 of 180 seconds gives 0.25, floored
    // to "25 %". The part is capped at 1, so a count past its total shows no more than 100 %; with
    // neither known, the cell is empty.
    if (r.secondsTotal > 0 && r.secondsDone >= 0)
        part = r.secondsDone / r.secondsTotal;
    else if (r.total > 0)
        part = double(r.received) / double(r.total);
    return part < 0 ? QString() : QString::number(int(std::floor(qMin(part, 1.0) * 100))) + u" %"_s;
}

QString DownloadList::rateText(int i) const
{
    const Row &r = m_rows.at(i);
    // Only a row in Saving with a rate of at least 1 byte a second shows a rate.
    return r.phase == Phase::Saving && r.rate >= 1 ? ProgressWords::bytes(qint64(r.rate)) + u"/s"_s
                                                   : QString();
}

QString DownloadList::timeLeftText(int i) const
{
    const Row &r = m_rows.at(i);
    if (r.phase != Phase::Saving || r.rate < 1)
        return {};
    const double seconds =
        Download::secondsLeft(r.received, r.total, r.rate, r.secondsDone, r.secondsTotal);
    // A negative result from secondsLeft leaves the cell empty; otherwise seconds are rounded up,
    // so 2.1 shows as 3 seconds.
    return seconds < 0 ? QString() : ProgressWords::duration(qint64(std::ceil(seconds)));
}

QVariant DownloadList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int i = index.row();
    const Row &r = m_rows.at(i);
    // Tooltips and accessible descriptions give the page address on the title column and the full
    // status on every other column.
    if (role == Qt::ToolTipRole || (role == Qt::AccessibleDescriptionRole))
        return index.column() == TitleColumn ? r.page.toDisplayString() : statusText(i);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (index.column()) {
    case PhaseColumn:
        return statusText(i);
    case TitleColumn:
        // Until a title is known, the title column shows the page address.
        return r.title.isEmpty() ? r.page.toDisplayString() : r.title;
    case SizeColumn:
        return sizeText(i);
    case PercentColumn:
        return percentText(i);
    case RateColumn:
        return rateText(i);
    case LeftColumn:
        return timeLeftText(i);
    default:
        return {};
    }
}

QVariant DownloadList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case PhaseColumn:
        return tr("State");
    case TitleColumn:
        return tr("Title");
    case SizeColumn:
        return tr("Size");
    case PercentColumn:
        return tr("Done");
    case RateColumn:
        return tr("Rate");
    case LeftColumn:
        return tr("Time left");
    default:
        return {};
    }
}

bool DownloadList::canStop(int i) const
{
    const Row &r = m_rows.at(i);
    // A search can be stopped only while its run is still followed, and a save only while its
    // download is; a waiting row has neither and can always be stopped.
    return (r.phase == Phase::Looking && m_runs.value(r.id)) ||
           ((r.phase == Phase::Saving || r.phase == Phase::Recording) && m_downloads.value(r.id)) ||
           r.phase == Phase::Waiting;
}

bool DownloadList::canResume(int i) const
{
    const Row &r = m_rows.at(i);
    // Resume and Retry exclude each other: an ended row offers one or the other by its resumable
    // flag.
    return (r.phase == Phase::Stopped || r.phase == Phase::Failed) && r.resumable;
}

bool DownloadList::canRetry(int i) const
{
    const Row &r = m_rows.at(i);
    return (r.phase == Phase::Stopped || r.phase == Phase::Failed) && !r.resumable;
}

bool DownloadList::canOpen(int i) const
{
    const Row &r = m_rows.at(i);
    // Looks at the disk on each call, so a saved file that was moved or deleted no longer counts.
    return r.phase == Phase::Saved && QFileInfo(r.path).isFile();
}

int DownloadList::savedRowFor(const QUrl &page) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).page.matches(page, QUrl::StripTrailingSlash) && canOpen(i))
            return i;
    return -1;
}

void DownloadList::stop(int i)
{
    if (i < 0 || i >= m_rows.size())
        return;
    Row &r = m_rows[i];
    // A waiting row has no run: only its state changes, and takeWaiting passes over it from then
    // on.
    if (r.phase == Phase::Waiting) {
        r.phase = Phase::Stopped;
        r.reason = tr("Stopped before it started");
        changed(r.id, true);
        return;
    }
    if (Download *d = m_downloads.value(r.id)) {
        // Through the run, which words how far it got and ends the row.
        if (RequestRun *run = m_runs.value(r.id))
            run->stop();
        else
            d->stop();
        return;
    }
    // A row with neither run nor download, such as one that has ended, is left as it is.
    if (RequestRun *run = m_runs.value(r.id))
        emit stopSearchAsked(run);
}

void DownloadList::again(int i)
{
    // Only a row that has ended as Stopped or Failed qualifies; it is copied before remove drops
    // it.
    if (i < 0 || i >= m_rows.size() || !(canResume(i) || canRetry(i)))
        return;
    const Row r = m_rows.at(i);
    // The new request gets a row of its own; this one gives way to it.
    remove(i);
    emit againAsked({r.page, r.site, r.format});
}

void DownloadList::remove(int i)
{
    if (i < 0 || i >= m_rows.size())
        return;
    const QString id = m_rows.at(i).id;
    // A row still under way leaves the list but goes on; nothing more of it is shown.
    if (RequestRun *run = m_runs.value(id))
        run->disconnect(this);
    if (Download *d = m_downloads.value(id))
        d->disconnect(this);
    m_runs.remove(id);
    m_downloads.remove(id);
    beginRemoveRows({}, i, i);
    m_rows.removeAt(i);
    endRemoveRows();
    save();
}
