/*
 * Saves and loads a ResumeRecord as one compact JSON object beside a ".part" file. read() treats
 * any failure (no file, a symbolic link, an empty or unparsable file) as an empty record, so
 * callers test the page to see whether there is one. write() goes through SafeFile, creating a new
 * temporary file and renaming it over the old record.
 */
#include "resumerecord.h"

#include "safefile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Cap on a record read back; a longer file is cut here and then fails to parse, giving an empty
// record.
constexpr qint64 MaxRecordBytes = 64 * 1024;
}

QString ResumeRecord::pathFor(const QString &partPath)
{
    return partPath + u".resume"_s;
}

ResumeRecord ResumeRecord::read(const QString &path)
{
    // O_NOFOLLOW makes open fail on a symbolic link, so a link at the path reads as no record.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray data(MaxRecordBytes, Qt::Uninitialized);
    const ssize_t n = ::read(fd, data.data(), size_t(data.size()));
    ::close(fd);
    if (n <= 0)
        return {};
    data.truncate(n);
    const QJsonObject o = QJsonDocument::fromJson(data).object();
    ResumeRecord r;
    r.page = QUrl(o.value(u"page"_s).toString());
    r.title = o.value(u"title"_s).toString();
    r.extension = o.value(u"extension"_s).toString();
    r.media = QUrl(o.value(u"media"_s).toString());
    r.etag = o.value(u"etag"_s).toString().toLatin1();
    r.lastModified = o.value(u"lastModified"_s).toString().toLatin1();
    // A missing "total" gives -1, the same as an unknown length; JSON numbers are doubles, so the
    // length is stored as one.
    r.total = qint64(o.value(u"total"_s).toDouble(-1));
    r.acceptsRanges = o.value(u"acceptsRanges"_s).toBool();
    return r;
}

bool ResumeRecord::write(const QString &path) const
{
    const QJsonObject o{
        {u"page"_s, page.toString(QUrl::FullyEncoded)},
        {u"title"_s, title},
        {u"extension"_s, extension},
        {u"media"_s, media.toString(QUrl::FullyEncoded)},
        {u"etag"_s, QString::fromLatin1(etag)},
        {u"lastModified"_s, QString::fromLatin1(lastModified)},
        {u"total"_s, double(total)},
        {u"acceptsRanges"_s, acceptsRanges},
    };
    const QByteArray data = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // A fresh file renamed over the old record: a reader sees one or the other, whole.
    const QString temporary = path + u".new"_s;
    ::unlink(QFile::encodeName(temporary).constData());
    const int fd = SafeFile::createNew(temporary);
    if (fd < 0)
        return false;
    const bool written = SafeFile::writeAll(fd, data.constData(), data.size());
    // A failed write or close also removes the temporary file, so the old record stays as it was.
    if (::close(fd) != 0 || !written || SafeFile::replace(temporary, path) != 0) {
        ::unlink(QFile::encodeName(temporary).constData());
        return false;
    }
    return true;
}

bool ResumeRecord::isSameVideo(const ResumeRecord &other) const
{
    // Requiring a valid page keeps two empty records from matching; the media address is left out
    // because it changes between requests.
    return page.isValid() && page == other.page && title == other.title &&
           extension == other.extension;
}
