/*
 * Wraps POSIX calls so that each name in the download folder is created only when absent, never
 * opened through a link, and moved onto only when free. createFreePart picks the first free
 * numbered name and opens its ".part". openExisting and claim reopen and lock a ".part" to resume
 * it. moveToFreeName then moves the finished file onto a free numbered name.
 */
#include "safefile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

namespace SafeFile {

QString numbered(const QString &path, int n)
{
    // Example: "/d/Clip.mp4" with n = 2 gives "/d/Clip (2).mp4"; "a.tar.gz" gives "a.tar (2).gz",
    // since only the last suffix is split off.
    if (n == 0)
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    return info.path() + u'/' + info.completeBaseName() + u" ("_s + QString::number(n) + u')' +
           suffix;
}

bool taken(const QString &path)
{
    struct stat st;
    // lstat sees a dangling link too; any error other than ENOENT (such as EACCES) also counts as
    // taken, so an unreadable name is skipped.
    return ::lstat(native(path).constData(), &st) == 0 || errno != ENOENT;
}

int createNew(const QString &path)
{
    return ::open(native(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0666);
}

int openExisting(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // A FIFO, device or folder that was opened is refused, so only a regular file gets appended
    // to.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (::lseek(fd, 0, SEEK_END) < 0) {
        // close may overwrite errno, so the lseek error is kept and put back.
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool claim(int fd, const QString &path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    // Between opening and locking, the one who held it may have finished and renamed it.
    struct stat opened, now;
    // Comparing device and inode of the open file with what is at the path now proves the path was
    // not renamed or replaced in between.
    return ::fstat(fd, &opened) == 0 && ::lstat(native(path).constData(), &now) == 0 &&
           opened.st_dev == now.st_dev && opened.st_ino == now.st_ino;
}

int moveByLink(const QString &from, const QString &to)
{
    // link() never follows or replaces what is at its target.
    if (::link(native(from).constData(), native(to).constData()) != 0)
        return errno;
    ::unlink(native(from).constData());
    return 0;
}

int moveNoReplace(const QString &from, const QString &to)
{
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return 0;
    const int e = errno;
    // These errors mean the flag or call is unsupported here; any other error, EEXIST included, is
    // final.
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP)
        return e;
    const int linked = moveByLink(from, to);
    if (linked == 0 || linked == EEXIST)
        return linked;
    // A file system with neither (some FUSE and network ones): look, then rename. The
    // window between the two is the best such a file system allows.
    if (taken(to))
        return EEXIST;
    return ::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

QString moveToFreeName(const QString &from, const QString &path, int first, QString *error)
{
    for (int n = first; n <= MaxNumber; ++n) {
        const QString candidate = numbered(path, n);
        // A name whose partial file exists belongs to another download.
        const QString part = candidate + u".part"_s;
        // The ".part" being moved is the caller's own, so it does not make its name count as
        // taken.
        if (part != from && taken(part))
            continue;
        const int e = moveNoReplace(from, candidate);
        if (e == 0)
            return candidate;
        if (e != EEXIST) {
            if (error)
                *error = u"Cannot save "_s + candidate + u": "_s + errorText(e);
            return {};
        }
    }
    if (error)
        *error = u"Cannot save "_s + path + u": every numbered name is taken"_s;
    return {};
}

FreePart createFreePart(const QString &base, bool replacing,
                        const std::function<bool(const QString &path)> &passOver)
{
    FreePart free;
    for (int n = 0; n <= MaxNumber; ++n) {
        const QString path = numbered(base, n);
        const QString part = path + u".part"_s;
        // passOver is tested first, so a name another download will take is skipped even when
        // nothing is on disk yet.
        if ((passOver && passOver(path)) || taken(part) || (!replacing && taken(path)))
            continue;
        const int fd = createNew(part);
        // Another process created this ".part" after taken() looked, so the next number is tried.
        if (fd < 0 && errno == EEXIST)
            continue; // made by someone else since we looked
        if (fd < 0) {
            free.error = u"Cannot write to the download folder "_s + QFileInfo(base).path() +
                         u": "_s + errorText(errno);
            return free;
        }
        free = {fd, n, path, part, {}};
        return free;
    }
    free.error = u"Cannot save "_s + base + u": every numbered name is taken"_s;
    return free;
}

int replace(const QString &from, const QString &to)
{
    return ::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        // write may write only part of the buffer; the loop advances past what was written and
        // retries on EINTR.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace SafeFile
