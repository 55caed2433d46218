#pragma once

#include <QString>

// How far a save is, in the words the strip and the downloads list share.
namespace ProgressWords {
// "1.5 MiB", in the person's locale.
QString bytes(qint64 bytes);
// "45 s", "10 min", "1 h 5 min": a person's rough time, not a clock.
QString duration(qint64 seconds);
// Seconds until the save ends at the present rate, or -1 when it cannot be told. A stream's
// size is not known ahead, but its length in time is: its bytes so far, per second of it,
// stand for the rest.
double secondsLeft(qint64 received, qint64 total, double rate, double secondsDone,
                   double secondsTotal);
} // namespace ProgressWords
