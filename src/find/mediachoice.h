#pragma once

#include "streamcopy.h"

#include <QSize>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

// How the Any-site finder chooses a page's video: pure functions over what it knows of the
// candidates and of the page, at a time the caller gives.
namespace MediaChoice {

// Where a candidate came from, most trusted first. A report from the page's own world
// (its scripts' requests, a video it says it plays) is believed at the top only when the
// engine itself requested that address: a page can say anything, but cannot make the
// engine fetch what it did not fetch.
enum class Source {
    Played,  // a trusted video element of the page plays it, and the engine requested it
    Fetched, // the engine requested it: a manifest the page fetched, a media element's
             // request, the page address itself
    Said,    // the page names it: og:video, twitter:player:stream, JSON-LD, a video
             // element's source, a source set by script, a video it claims to play
    State,   // an address in the page's inline state: script text, JSON, data- attributes
    OwnFile, // a file of a video type the page fetched itself: mostly a player's segments
};

enum class Hint { None, File, Hls, Dash };

struct Candidate {
    QUrl url;
    Hint hint = Hint::None;
    Source source = Source::OwnFile;
    qint64 area = 0; // of its video element, in CSS pixels
    qint64 seenMs = 0;
    QString how;
    bool isPage = false; // the address asked for is itself this video: nothing else will come
    enum class Probe { Waiting, Running, Done, Failed, Covered } probe = Probe::Waiting;
    StreamInfo info;

    bool good() const { return probe == Probe::Done && info.hasVideo; }
};

// The video the page plays now, as its trusted element tells.
struct Clip {
    double duration = -1; // the element's own, in seconds; -1 when unknown or endless
    qint64 playedMs = 0;  // time it has been playing, stalls and pauses not counted
    bool ended = false;
};

// What the finder knows of the page at the time now.
struct Facts {
    qint64 now = 0;
    bool pageRead = false;     // its data was read once it had loaded
    qint64 lastNewMs = 0;      // its last new media request or candidate
    qint64 scrollStartMs = -1; // -1 until it is scrolled through for lazy players
    qint64 scrollEndMs = -1;   // when that scroll is over
    qint64 playedMs = -1;      // -1 until it is let play
    int probesStarted = 0;
    std::optional<Clip> clip;
};

// A player asks for its next piece within a frame or two of the last answer (tens of
// milliseconds on loopback, one round trip on a far network); a few hundred milliseconds
// without a new request means the page has shown what it has, and is still a glance for
// a person waiting.
inline constexpr qint64 QuietMs = 300;
// A short clip that plays is held against a longer one for its length and this much more
// of playing: the margin a player takes to start the next video.
inline constexpr qint64 HoldMarginMs = 3000;
// After the play click, this long with nothing found and a quiet network: the page needs a
// person (the terminal ends there).
inline constexpr qint64 PersonAfterMs = 3000;
inline constexpr qint64 PersonQuietMs = 1500;
inline constexpr int MaxProbes = 16;

enum class Step {
    Wait,        // something is under way: a probe, the page's requests, a scroll
    Choose,      // best is the page's video
    Hold,        // a short clip plays, a longer video is known: wait for the page to play
    Scroll,      // nothing found: scroll the page through, for players made on sight
    Play,        // still nothing: let the page play
    NeedsPerson, // nothing, even after that: the page may need a person
};

struct Decision {
    Step step = Step::Wait;
    int best = -1; // index of the chosen candidate, for Choose and Hold
};

// Whether a's video is rather the page's than b's: one the page plays outranks any other;
// then the longest (a manifest's length counts only as far as its segments answer), the
// largest picture, the highest bandwidth, the more trusted source, the first seen.
bool better(const Candidate &a, const Candidate &b);

// The candidate to probe next, or -1. Files the page fetched itself are looked at only when
// nothing better is there.
int nextProbe(const std::vector<Candidate> &candidates, int probesStarted);
// Whether a probe under way, or one still to start, may change the choice.
bool probesPending(const std::vector<Candidate> &candidates, int probesStarted);

Decision decide(const std::vector<Candidate> &candidates, const Facts &facts);

} // namespace MediaChoice
