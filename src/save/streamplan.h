#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

// One request of a stream's plan: an init section, a media segment, or (DASH SegmentBase)
// the index that still has to be read to know the segments.
struct StreamPiece {
    enum class Kind { Init, Media, Index };
    Kind kind = Kind::Media;
    int track = 0; // 0: the main (video) track; 1: audio fetched beside it
    // Timestamps start again at each new run: a period, a discontinuity, a new init section.
    int run = 0;
    QUrl url;
    qint64 offset = 0;
    qint64 length = -1; // -1: the whole resource
    double start = 0;   // seconds from the start of the stream, by the manifest
    double duration = 0;
    double mediaTime = -1; // DASH: its own media's time at start, seconds; -1: not said
    int key = -1;          // into StreamPlan::keys; AES-128 when set
    QByteArray iv;         // 16 bytes, with key
    // What a live manifest read again knows the piece by: HLS its media sequence number,
    // DASH its start in milliseconds.
    qint64 sequence = 0;
};

// The manifest, read once, as the ordered list of pieces a save fetches. Pure: nothing here
// touches the network.
struct StreamPlan {
    QString error; // why the shape cannot be planned; empty when it can
    QList<StreamPiece> pieces;
    QList<QUrl> keys; // AES-128 keys, each fetched once
    int tracks = 1;
    double duration = 0; // seconds, of the longest track
    bool live = false;   // the server will list more: HLS without ENDLIST, dynamic DASH
    double refresh = 0;  // live: seconds between fetches of the manifest
    // Bits per second each track streams at, by the manifest; 0 when it does not say.
    qint64 bandwidth[2] = {0, 0};
    // The time and the media to join, per track and run, for the check at the end.
    double trackDuration(int track) const;
    bool ok() const { return error.isEmpty(); }
    // Pieces still waiting for their index to be read.
    bool hasIndex() const;
    // Replaces the Index piece at i by the segments its sidx box lists; false (with error set)
    // when the box cannot be read.
    bool expandIndex(qsizetype i, const QByteArray &sidx);
    // A fingerprint of the pieces, not of their addresses' queries (tokens change from one
    // request to the next): a record of done pieces belongs to a plan with the same one.
    QByteArray fingerprint() const;
};

namespace StreamPlanner {

// A media playlist, and the separate audio playlist that goes with it (empty text: none).
StreamPlan hls(const QByteArray &media, const QUrl &mediaUrl, const QByteArray &audio = {},
               const QUrl &audioUrl = {}, qint64 bandwidth = 0);
// A DASH manifest: the representations with these ids in each period (or the best of their
// kind where a period has no such id); an empty id leaves that kind out. A live (dynamic)
// one whose segments are counted by the clock lists those available at now.
StreamPlan dash(const QByteArray &manifest, const QUrl &url, const QString &videoId,
                const QString &audioId, const QDateTime &now = {});

// The segments a sidx box lists: its byte ranges follow the box's own range in the file.
struct SidxRef {
    qint64 offset = 0;
    qint64 length = 0;
    double duration = 0;
};
QList<SidxRef> parseSidx(const QByteArray &box, qint64 boxEnd, QString *error);

} // namespace StreamPlanner
