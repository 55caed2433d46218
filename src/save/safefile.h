#pragma once

#include <QString>

#include <functional>

// The file operations every saver shares, made so that nothing already in the download
// folder is ever followed or replaced: a name taken by anything (a file, a folder, a
// symbolic link, even a dangling one) is left alone and the next numbered name is used.
namespace SafeFile {

// "Name (n).ext" beside "Name.ext"; n = 0 gives the path itself.
QString numbered(const QString &path, int n);
// The last number tried before a folder counts as full of one name.
inline constexpr int MaxNumber = 9999;

// True when anything at all is at the path, links included and not followed.
bool taken(const QString &path);

// A new regular file to write and read back, only if nothing is at the path (O_EXCL |
// O_NOFOLLOW). Returns the descriptor, or -1 with errno set.
int createNew(const QString &path);

// An existing regular file opened for writing at its end, never through a link.
// Returns the descriptor, or -1 with errno set (ELOOP for a link, EINVAL for no file).
int openExisting(const QString &path);

// Takes the file open on fd for this writer alone (a lock other programs' savers see),
// if no one else holds it and it is still the file at path. False otherwise.
bool claim(int fd, const QString &path);

// Moves from onto to, only if nothing is at to: renameat2(RENAME_NOREPLACE), or link and
// unlink where the file system lacks it. Returns 0, or the errno (EEXIST: to is taken).
int moveNoReplace(const QString &from, const QString &to);
// The link-and-unlink way on its own, for file systems without RENAME_NOREPLACE.
int moveByLink(const QString &from, const QString &to);

// Moves from onto the first free name among numbered(path, first), numbered(path, first + 1),
// ..., passing over names whose ".part" belongs to another download; returns the name
// used, or an empty string and the reason in *error.
QString moveToFreeName(const QString &from, const QString &path, int first, QString *error);

// A new ".part" beside the first numbered name of base (from 0) that is free: nothing
// is at its ".part", nothing at the name itself unless replacing, and passOver() does not
// claim it (a name another running download will take). Returns the descriptor with
// *path set to the name; -1 with the reason in *error.
struct FreePart {
    int fd = -1;
    int number = 0;
    QString path;
    QString part;
    QString error;
};
FreePart createFreePart(const QString &base, bool replacing,
                        const std::function<bool(const QString &path)> &passOver = {});

// Replaces whatever file is at to with from in one step (rename(2) replaces a link
// itself, never what it points to). Returns 0 or the errno.
int replace(const QString &from, const QString &to);

// Writes all of data to the descriptor; false with errno set on failure.
bool writeAll(int fd, const char *data, qint64 size);

QString errorText(int error);

} // namespace SafeFile
