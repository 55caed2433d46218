#include "mediachoice.h"

#include <algorithm>
#include <cmath>

namespace MediaChoice {

namespace {

qint64 areaOf(const QSize &size)
{
    return size.isValid() ? qint64(size.width()) * size.height() : 0;
}

bool wanted(const Candidate &c, bool betterThere)
{
    return c.probe == Candidate::Probe::Waiting && !(betterThere && c.source == Source::OwnFile);
}

// Whether anything but the page's own files may still give a video.
bool betterThere(const std::vector<Candidate> &candidates)
{
    return std::any_of(candidates.begin(), candidates.end(), [](const Candidate &c) {
        return c.source != Source::OwnFile && (c.probe == Candidate::Probe::Waiting ||
                                               c.probe == Candidate::Probe::Running || c.good());
    });
}

} // namespace

bool better(const Candidate &a, const Candidate &b)
{
    const bool aPlayed = a.source == Source::Played;
    if (aPlayed != (b.source == Source::Played))
        return aPlayed;
    const double da = a.info.duration;
    const double db = b.info.duration;
    if (std::abs(da - db) > 1.0)
        return da > db;
    const qint64 aa = areaOf(a.info.size);
    const qint64 ab = areaOf(b.info.size);
    if (aa != ab)
        return aa > ab;
    if (a.info.bandwidth != b.info.bandwidth)
        return a.info.bandwidth > b.info.bandwidth;
    if (a.source != b.source)
        return a.source < b.source;
    return a.seenMs < b.seenMs;
}

int nextProbe(const std::vector<Candidate> &candidates, int probesStarted)
{
    if (probesStarted >= MaxProbes)
        return -1;
    const bool better = betterThere(candidates);
    int next = -1;
    for (int i = 0; i < int(candidates.size()); ++i) {
        const Candidate &c = candidates[size_t(i)];
        if (!wanted(c, better))
            continue;
        const Candidate *n = next < 0 ? nullptr : &candidates[size_t(next)];
        if (!n || c.source < n->source || (c.source == n->source && c.area > n->area))
            next = i;
    }
    return next;
}

bool probesPending(const std::vector<Candidate> &candidates, int probesStarted)
{
    const bool better = betterThere(candidates);
    return std::any_of(candidates.begin(), candidates.end(), [&](const Candidate &c) {
        return c.probe == Candidate::Probe::Running ||
               (probesStarted < MaxProbes && wanted(c, better));
    });
}

Decision decide(const std::vector<Candidate> &candidates, const Facts &facts)
{
    const qint64 t = facts.now;
    if (probesPending(candidates, facts.probesStarted))
        return {};
    const bool settled = facts.pageRead && t - facts.lastNewMs >= QuietMs;
    int best = -1;
    double longest = -1;
    for (int i = 0; i < int(candidates.size()); ++i) {
        const Candidate &c = candidates[size_t(i)];
        if (!c.good())
            continue;
        longest = std::max(longest, c.info.duration);
        if (best < 0 || better(c, candidates[size_t(best)]))
            best = i;
    }
    // An address that is itself the video has no page to read, nor a player to wait for.
    if (!settled && (best < 0 || !candidates[size_t(best)].isPage))
        return {};
    if (best >= 0) {
        // The first thing a page plays may be its advert: while a clip shorter than a known
        // video plays, the page is let play on. Its time is counted in playing, not on the
        // clock, so a slow link that stalls the clip does not end the wait early.
        const std::optional<Clip> &clip = facts.clip;
        if (clip && !clip->ended && clip->duration >= 0 && clip->duration + 1.0 < longest &&
            clip->playedMs < qint64(clip->duration * 1000) + HoldMarginMs)
            return {Step::Hold, best};
        return {Step::Choose, best};
    }
    if (facts.scrollStartMs < 0)
        return {Step::Scroll, -1};
    if (t < facts.scrollEndMs || t - facts.scrollEndMs < QuietMs)
        return {};
    if (facts.playedMs < 0)
        return {Step::Play, -1};
    if (t - facts.playedMs >= PersonAfterMs && t - facts.lastNewMs >= PersonQuietMs)
        return {Step::NeedsPerson, -1};
    return {};
}

} // namespace MediaChoice
