/*
 * Keeps saves within two bounds: a size limit the person set, and a margin of free disk left for
 * the rest of the system. diskSpace reads the free and total bytes of the file system behind a
 * descriptor. diskRefusal holds those figures against margin and returns a reason, or an empty
 * string when the write fits. parseSize turns the limit's text into bytes, and overLimit words the
 * refusal for a file that is too large.
 */
#include "savebounds.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <sys/statvfs.h>

using namespace Qt::StringLiterals;

namespace {

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes);
}

} // namespace

// The margin is 64 MiB plus one hundredth of the disk, and a negative disk size counts as 0. On a
// 100 GB disk that is 67108864 + 1000000000 bytes.
qint64 SaveBounds::margin(qint64 diskBytes)
{
    return MarginFixedBytes + std::max<qint64>(0, diskBytes) / 100;
}

bool SaveBounds::diskSpace(int fd, qint64 *freeBytes, qint64 *diskBytes)
{
    struct statvfs st;
    if (::fstatvfs(fd, &st) != 0)
        return false;
    // What an unprivileged writer may use: the blocks kept for root are not ours.
    *freeBytes = qint64(st.f_bavail) * qint64(st.f_frsize);
    *diskBytes = qint64(st.f_blocks) * qint64(st.f_frsize);
    return true;
}

QString SaveBounds::diskRefusal(qint64 freeBytes, qint64 diskBytes, qint64 more,
                                const QString &folder)
{
    const qint64 keep = margin(diskBytes);
    // Writing is allowed only if what stays free after `more` bytes is still at least the margin.
    // Example: 2 GiB free, `more` = 1.5 GiB, and a margin near 1.06 GiB leaves 0.5 GiB, so a
    // reason is returned.
    if (freeBytes - more >= keep)
        return {};
    return u"Disk nearly full: "_s + sizeText(freeBytes) + u" free in "_s + folder +
           u", and a save leaves at least "_s + sizeText(keep) +
           u" (64 MiB and 1 % of the disk)"_s +
           (more > 0 ? u"; "_s + sizeText(more) + u" more needed"_s : QString());
}

qint64 SaveBounds::parseSize(const QString &text)
{
    // This takes a number with an optional fraction, then an optional k/m/g/t, then an optional
    // "b" or "ib", with any case and surrounding spaces, so "50MB" and "50MiB" both count as
    // binary.
    static const QRegularExpression form(u"^\\s*(\\d+(?:\\.\\d+)?)\\s*([kmgt]?)(i?b)?\\s*$"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = form.match(text);
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    const double number = match.captured(1).toDouble(&ok);
    const QString unit = match.captured(2).toLower();
    // Binary units, as the usual download tools take them.
    const int shift = unit.isEmpty() ? 0
                      : unit == u"k" ? 10
                      : unit == u"m" ? 20
                      : unit == u"g" ? 30
                                     : 40;
    // "1.5G" gives floor(1.5 × 2^30) = 1610612736, and "t" gives a shift of 40.
    const double bytes = std::floor(number * double(qint64(1) << shift));
    // Anything under one byte is refused, such as "0" or "0.4", and so is anything past 9e18,
    // which would not fit in a qint64.
    if (!ok || bytes < 1 || bytes > 9e18)
        return -1;
    return qint64(bytes);
}

QString SaveBounds::overLimit(qint64 size, qint64 max, bool known)
{
    // When known is false the size is not known, so the text says the file grew past max.
    return (known ? u"The file is "_s + sizeText(size) : u"The file grew past "_s + sizeText(max)) +
           u", over the size limit of "_s + sizeText(max);
}
