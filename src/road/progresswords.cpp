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
    if (seconds < 3600)
        return QString::number((seconds + 30) / 60) + u" min"_s;
    return QString::number(seconds / 3600) + u" h "_s + QString::number(seconds % 3600 / 60) +
           u" min"_s;
}

double secondsLeft(qint64 received, qint64 total, double rate, double secondsDone,
                   double secondsTotal)
{
    if (rate < 1)
        return -1;
    if (secondsTotal > 0 && secondsDone > 0 && received > 0)
        return qMax(0.0, secondsTotal - secondsDone) * (double(received) / secondsDone) / rate;
    if (total > received)
        return double(total - received) / rate;
    return -1;
}

} // namespace ProgressWords
