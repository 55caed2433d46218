#pragma once

#include <QString>

// Bounds every save keeps to: a size the person set, and free space left on the disk for
// the rest of the system. A server that sends without end is stopped by them.
namespace SaveBounds {

// A save stops before the disk has less free than this: 64 MiB, and 1 % of the disk on
// top, so that the system, its logs and other programs never find it full because of us.
constexpr qint64 MarginFixedBytes = 64 * 1024 * 1024;
qint64 margin(qint64 diskBytes);

// The free bytes and the size of the file system that holds fd; false when unknown.
bool diskSpace(int fd, qint64 *freeBytes, qint64 *diskBytes);

// Why writing more bytes now would leave the disk too full; empty when it would not.
QString diskRefusal(qint64 freeBytes, qint64 diskBytes, qint64 more, const QString &folder);

// "SIZE" as 50M, 1.5G, 700k, 10MiB or a count of bytes; -1 when it is none of those.
qint64 parseSize(const QString &text);

// Why a file of size bytes is not saved under a limit of max bytes.
QString overLimit(qint64 size, qint64 max, bool known);

} // namespace SaveBounds
