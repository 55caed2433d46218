#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// What is kept inside a saved video beside its own streams: tags (its title, the page it
// came from, its description, the date it was saved), a cover picture, and subtitles.
struct FileExtras {
    // Tag names as FFmpeg's muxers take them: "title", "comment", "description", "date".
    QList<std::pair<QString, QString>> tags;
    QByteArray cover; // a JPEG or PNG picture; empty for none
    struct Subtitle {
        QByteArray webvtt; // the whole WebVTT text
        QString language;  // ISO 639 as the page gave it ("en", "pt-BR"); may be empty
        QString label;
    };
    QList<Subtitle> subtitles;

    bool isEmpty() const { return tags.isEmpty() && cover.isEmpty() && subtitles.isEmpty(); }
};

namespace FileExtrasWriter {

// What the file's container can carry of the extras: an MP4 takes all (its subtitles as
// mov_text), a Matroska file all (WebVTT, the cover as an attachment), WebM tags and WebVTT
// subtitles but no cover. The rest is dropped, and said in *dropped.
// Rewrites the finished file at path with the extras, packet for packet (nothing is decoded
// but the subtitles' text): into a file beside it, which then takes its place. Returns why
// it could not; the file is then as it was.
QString write(const QString &path, const FileExtras &extras, QStringList *dropped = nullptr);

} // namespace FileExtrasWriter
