#pragma once

#include <QString>

// How far a save is, in the words the strip and the downloads list share.
namespace ProgressWords {
// "1.5 MiB", in the person's locale.
QString bytes(qint64 bytes);
// "45 s", "10 min", "1 h 5 min": a person's rough time, not a clock.
QString duration(qint64 seconds);
} // namespace ProgressWords
