#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <utility>

// Where a fetched piece lies in the file the fetched bytes are kept in.
struct JoinSpan {
    qint64 offset = 0;
    qint64 length = 0;
};

// The pieces of one track between two breaks of its timestamps (a period, a discontinuity,
// a new init section), in order; start: where the run begins in the stream, by the plan.
struct JoinRun {
    int track = 0;
    double start = 0;
    QList<qsizetype> pieces; // by their index in the plan
    // The media's own time at start, seconds, when the plan says (DASH): the run is put by
    // it, so that a picture shown a moment after its segment starts stays a moment after.
    double mediaStart = -1;
    // The same stretch of media as the track's run before, read afresh (a demuxer keeps an
    // index of all it has read): its own timestamps go on as they are where they fit.
    bool continues = false;
};

struct JoinResult {
    QString error; // empty when the file was written
    QString extension;
    double duration = 0; // of what was written, seconds
};

namespace StreamJoin {

// Where a piece lies in the fetched bytes; waits for it when it is still being fetched.
// False: it will not come (the save failed or was stopped).
using SpanOf = std::function<bool(qsizetype piece, JoinSpan *span)>;

// Called once the container is known ("mp4" or "mkv"): a descriptor open for writing and
// seeking, or -1 with the reason. It stays the caller's to close.
using OpenOutput = std::function<int(const QString &extension, QString *error)>;

// Demuxes each track's runs from the fetched bytes and muxes them packet for packet (never
// decoding) into one file, MP4 or Matroska when a codec cannot go into MP4, with the file
// tags given. Each run's timestamps go on from where the plan puts it, so a stream with
// breaks plays straight through. It may run while the pieces are still being fetched: it
// reads each as it comes.
using Tags = QList<std::pair<QString, QString>>;
JoinResult join(int fetchedFd, const QList<JoinRun> &runs, const SpanOf &spanOf,
                const OpenOutput &open, const std::atomic<bool> &cancelled, const Tags &tags = {});

// The track's next run, waiting for it while more may come; false when none will.
using NextRun = std::function<bool(int track, JoinRun *run)>;

// The same for a stream that is still growing (a live recording), into a fragmented MP4
// that plays at every moment: the runs come as they are planned, and a piece that will not
// come (the recording stopped) ends its track.
JoinResult joinGrowing(int fetchedFd, int tracks, const NextRun &next, const SpanOf &spanOf,
                       const OpenOutput &open, const std::atomic<bool> &cancelled,
                       const Tags &tags = {});

} // namespace StreamJoin
