/*
 * Turns byte counts into locale sizes with one decimal, and seconds into a rough time.
 */
#include "progresswords.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace ProgressWords {

QString bytes(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1);
}

QString duration(qint64 seconds)
{
    if (seconds < 60)
        return QString::number(seconds) + u" s"_s;
    // Rounded to the nearest minute: 89 s gives 119/60 = 1 min, 90 s gives 2 min.
    if (seconds < 3600)
        return QString::number((seconds + 30) / 60) + u" min"_s;
    return QString::number(seconds / 3600) + u" h "_s + QString::number(seconds % 3600 / 60) +
           u" min"_s;
}

} // namespace ProgressWords
