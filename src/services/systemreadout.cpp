/*
 * Produces the caption's readout line: the time of day with seconds, then total and available
 * physical memory in grouped kilobytes. SystemReadout first asks a SystemInfo whether the version
 * query succeeds; if it does not, SystemReadout shows a message box and stops. Otherwise it asks
 * for the memory figures. HostSystemInfo answers from uname and /proc/meminfo, and on Linux falls
 * back to sysinfo. The parsing and formatting helpers are free functions that depend only on their
 * arguments.
 */
#include "systemreadout.h"

#include "messageboxes.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/utsname.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysinfo.h>
#endif

bool HostSystemInfo::QueryVersion()
{
#ifdef Q_OS_UNIX
    struct utsname name {};
    // Only the call's success matters; the filled name fields are never read.
    return uname(&name) == 0;
#else
    return true;
#endif
}

MemoryStatus HostSystemInfo::QueryMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    // This file comes first because it carries MemAvailable. The sysinfo fallback below can only
    // offer free memory.
    if (meminfo.open(QIODevice::ReadOnly))
        return ParseMemInfo(meminfo.readAll());
#ifdef Q_OS_LINUX
    struct sysinfo figures {};
    if (sysinfo(&figures) == 0) {
        // Each count is widened to 64 bits before it is multiplied by mem_unit, so the byte total
        // is computed in quint64.
        const quint64 unit = figures.mem_unit;
        // sysinfo has no "available"; free memory is the nearest it offers.
        return {quint64(figures.totalram) * unit, quint64(figures.freeram) * unit};
    }
#endif
    // When neither source could be read, both figures are zero, and FormatKilobytes turns that
    // into the empty text.
    return {};
}

MemoryStatus ParseMemInfo(QByteArrayView meminfo)
{
    // Lines such as "MemTotal:       16314772 kB".
    MemoryStatus status;
    for (const QByteArray &line : meminfo.toByteArray().split('\n')) {
        // simplified() collapses the padding, so the example line splits into exactly three
        // fields: key, number and unit.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        bool ok = false;
        quint64 value = fields[1].toULongLong(&ok);
        if (!ok)
            continue;
        // A "kB" unit is taken as 1024 bytes; a value without a unit is kept as it stands.
        if (fields.size() >= 3 && fields[2] == "kB")
            value *= 1024;
        // If a key appears twice, the later line overwrites the earlier value.
        if (fields[0] == "MemTotal:")
            status.totalPhysicalBytes = value;
        else if (fields[0] == "MemAvailable:")
            status.availablePhysicalBytes = value;
    }
    return status;
}

QString FormatKilobytes(quint64 bytes, const QLocale &locale)
{
    // Integer division drops the remainder, so anything under 1024 bytes gives zero and the empty
    // text.
    const quint64 kilobytes = bytes / 1024;
    if (kilobytes == 0)
        return {};
    // Groups of three with the locale's separator, whatever its own grouping rule:
    // QLocale::toString would group Indian figures in twos, and the readout never does.
    const QString digits = QString::number(kilobytes);
    const QString separator = locale.groupSeparator();
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that starts a group of three counted from the right.
        // For example, 1234567 with "," gets separators before indexes 1 and 4, giving
        // "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += separator;
        grouped += digits[i];
    }
    return grouped;
}

QString TimeOfDayText(const QTime &time, const QLocale &locale)
{
    // The long format is the short one with seconds and a time zone; drop the zone.
    const QString pattern = locale.timeFormat(QLocale::LongFormat);
    QString withoutZone;
    bool quoted = false;
    for (const QChar c : pattern) {
        // A quote flips the literal state and is itself kept, so a 't' inside quoted text
        // survives. Only the zone letter outside quotes is dropped.
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        withoutZone += c;
    }
    // simplified() trims the space left where the zone stood, so "h:mm:ss AP t" becomes "h:mm:ss
    // AP".
    return locale.toString(time, withoutZone.simplified());
}

SystemReadout::SystemReadout(SystemInfo &info, MessageBoxes &boxes)
    : m_info(info)
    , m_boxes(boxes)
{
}

std::optional<QString> SystemReadout::DescribeSystem(const QLocale &locale)
{
    // The version check comes first; when it fails the user sees a box and memory is never
    // queried.
    if (!m_info.QueryVersion()) {
        m_boxes.show(QStringLiteral("Error Getting Version Information"), defaultMessageTitle(),
                     MsgIcon::None, MsgButtons::Ok);
        return std::nullopt;
    }
    const MemoryStatus memory = m_info.QueryMemory();
    return QStringLiteral("Total Physical Memory: ") +
           FormatKilobytes(memory.totalPhysicalBytes, locale) + QStringLiteral("K | ") +
           QStringLiteral("Available Physical Memory: ") +
           FormatKilobytes(memory.availablePhysicalBytes, locale) + QStringLiteral("K");
}

std::optional<QString> SystemReadout::Line(const QTime &now, const QLocale &locale)
{
    const std::optional<QString> memory = DescribeSystem(locale);
    if (!memory)
        return std::nullopt;
    return TimeOfDayText(now, locale) + QStringLiteral(" | ") + *memory;
}
