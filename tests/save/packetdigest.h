#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>

// The packets of one stream, read with libavformat, in a form that does not depend on the
// container: H.264 as its NAL units whether framed by start codes (MPEG-TS) or by lengths
// (MP4), without access unit delimiters, which MPEG-TS adds; AAC without ADTS headers.
struct PacketDigest {
    qint64 ptsUs = 0; // from the stream's first packet
    bool key = false;
    QByteArray md5;
};

struct TrackDigest {
    QString error;
    QString codec;
    QSize size;                   // video
    int streams = 0;              // how many streams the whole input has
    double duration = -1;         // of the whole input, seconds
    qint64 startUs = 0;           // the first packet's time, for the offset between tracks
    QHash<QString, QString> tags; // the file's own: "title", "comment", ...
    QList<PacketDigest> packets;
};

// address: a path or URL libavformat opens (local playlists may name any file); video picks
// the first video stream, else the first audio one; dashId picks a DASH representation.
TrackDigest digestTrack(const QString &address, bool video, const QString &dashId = {});

// Empty when both hold the same packets with the same times (within a millisecond, for
// containers of different clocks); else the first difference.
QString compareTracks(const TrackDigest &saved, const TrackDigest &source);

// Empty when the saved file holds a video and an audio stream with the packets of their
// sources, and lasts as long within 0.1 s; else the first difference. The sources are
// files under mediaDir, "path#id" naming a DASH representation.
QString compareWithSources(const QString &saved, const QString &mediaDir,
                           const QString &videoSource, const QString &audioSource);
