#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// What is kept next to a ".part" (as "<part>.resume") to continue it later: which video it
// is (the watch page and its title, since the media address changes from one request to
// the next on real sites), and what the server said of the file (its validator and
// length), so that only the same file's bytes are ever appended.
struct ResumeRecord {
    QUrl page;
    QString title;
    QString extension;
    QUrl media;
    QByteArray etag;         // strong entity tag, quotes included; empty when none
    QByteArray lastModified; // the Last-Modified date as sent
    qint64 total = -1;       // the whole file's length, -1 when unknown
    bool acceptsRanges = false;

    static QString pathFor(const QString &partPath);
    // An empty record (no page) when there is none, or it is not ours to read.
    static ResumeRecord read(const QString &path);
    // Written whole or not at all, never through a link.
    bool write(const QString &path) const;

    bool isSameVideo(const ResumeRecord &other) const;
    // The validator for If-Range: the entity tag, else the date.
    QByteArray validator() const { return etag.isEmpty() ? lastModified : etag; }
};
