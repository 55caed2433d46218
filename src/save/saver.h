#pragma once

#include <QString>

class Download;
class QObject;
struct MediaRequest;

// What to do about earlier work in the download folder; reelcatch-get's options and the
// window set it. By default a matching ".part" is continued and an existing file is kept.
struct SavePolicy {
    // Continue the ".part" that an earlier request for the same video left (its record
    // says which video it holds); when false, such a ".part" is removed and the video is
    // saved afresh under its name.
    bool resume = true;
    enum class Existing {
        Number,    // the file is kept; the video is saved as "Name (1).ext", ...
        Skip,      // the file is kept and nothing is fetched
        Overwrite, // the video is saved in full, then replaces the file in one step
    };
    Existing existing = Existing::Number;
    // The largest file saved, in bytes; -1 for no limit. A file the server says is larger
    // is not started, and one that grows past it is stopped and removed.
    qint64 maxFileSize = -1;
    // Streams: pieces fetched at once (1-16), and how long a live stream is recorded
    // (0: until it ends or is stopped).
    int concurrentFragments = 4;
    double liveSeconds = 0;
    // Streams of fragmented MP4: pieces a demuxer reads before it is opened afresh, since it
    // keeps an index of every sample it has read (150: 5 min of 2 s segments).
    int piecesPerRead = 150;
};

// Where and how a saver writes, as MediaSaver was set up.
struct SaveSettings {
    QString folder;
    SavePolicy policy;
    int stallSeconds = 10;
};

// One way of saving what a finder found (a file over HTTP, a stream of segments, ...).
// MediaSaver asks its savers in turn and the first that handles a request saves it, so a
// new kind of media is a new Saver, not a branch in the callers.
class Saver {
public:
    virtual ~Saver() = default;

    virtual bool handles(const MediaRequest &request) const = 0;
    // Starts saving under settings.folder, named after the request's title. The download
    // reports its end by finished() or failed(), also when it cannot start at all (those
    // signals are then queued).
    virtual Download *save(const MediaRequest &request, const SaveSettings &settings,
                           QObject *parent) = 0;
};
