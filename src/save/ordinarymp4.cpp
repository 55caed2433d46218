/*
 * Rewrites a fragmented MP4 in place into one with a single whole index. Flattener::run walks the
 * top-level boxes, parses the moov into a Box tree, reads each track's defaults, then folds every
 * moof into per-track sample tables (Track) whose entries are run-length merged as they grow.
 * writeIndex puts those tables, the durations and any edit list into the moov tree. run then
 * writes that tree at the end of the file or over a final mfra, truncates after it, and renames
 * the old moov, moof, sidx, styp and other mfra boxes to free. It also rewrites the ftyp brands.
 * Media data never moves, so each chunk offset is its existing file position.
 */
#include "ordinarymp4.h"

#include "safefile.h"

#include <QByteArray>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <limits>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 NonSync = 0x00010000;        // sample_is_non_sync_sample
constexpr qint64 MaxHeader = 64 * 1024 * 1024; // a moov or moof larger is not one of ours

// Reads through unsigned bytes so that no byte is sign-extended before shifting.
quint32 be32(const char *p)
{
    const auto *u = reinterpret_cast<const uchar *>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

quint64 be64(const char *p)
{
    return quint64(be32(p)) << 32 | be32(p + 4);
}

void put32(QByteArray &out, quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void put64(QByteArray &out, quint64 v)
{
    put32(out, quint32(v >> 32));
    put32(out, quint32(v));
}

// Reads a box's fields in order; a read past its end leaves ok false and gives zeros.
struct Fields {
    const char *at;
    const char *end;
    bool ok = true;

    // Once ok is false it stays false, so a chain of reads can be checked once at the end.
    bool has(qint64 n)
    {
        ok = ok && end - at >= n;
        return ok;
    }
    quint32 u32()
    {
        if (!has(4))
            return 0;
        at += 4;
        return be32(at - 4);
    }
    quint64 u64()
    {
        if (!has(8))
            return 0;
        at += 8;
        return be64(at - 8);
    }
    // Version 1 boxes carry 64-bit times, version 0 boxes 32-bit ones.
    quint64 sized(bool wide) { return wide ? u64() : u32(); }
};

// A box of the index: a container is kept as its children, anything else as its bytes.
struct Box {
    QByteArray type;
    QByteArray body;
    std::vector<Box> children;

    // The first child of that type, or null.
    Box *child(const char *t)
    {
        for (Box &b : children)
            if (b.type == t)
                return &b;
        return nullptr;
    }
    // Removes every child whose type is listed.
    void drop(std::initializer_list<const char *> types)
    {
        std::erase_if(children, [&](const Box &b) {
            return std::any_of(types.begin(), types.end(),
                               [&](const char *t) { return b.type == t; });
        });
    }
    // Serialised with an 8-byte header: the body, then each child in order. A leaf with a 12-byte
    // body gets size 20.
    QByteArray bytes() const
    {
        QByteArray inner = body;
        for (const Box &c : children)
            inner += c.bytes();
        QByteArray out;
        put32(out, quint32(8 + inner.size()));
        return out + type + inner;
    }
};

// Only these are parsed into children; every other box, including its version and flags, passes
// through as its raw bytes.
bool isContainer(const QByteArray &type)
{
    static const char *const kinds[] = {"moov", "trak", "mdia", "minf", "stbl",
                                        "edts", "mvex", "moof", "traf"};
    return std::any_of(std::begin(kinds), std::end(kinds),
                       [&](const char *k) { return type == k; });
}

// Parses the boxes that fill [at, end). Size 1 means a 64-bit size after the type, and size 0
// means the box runs to end. Any box shorter than its header or running past end fails the whole
// parse.
bool parse(const char *at, const char *end, std::vector<Box> *out)
{
    while (at < end) {
        if (end - at < 8)
            return false;
        quint64 size = be32(at);
        qint64 header = 8;
        if (size == 1) {
            if (end - at < 16)
                return false;
            size = be64(at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(end - at);
        }
        if (size < quint64(header) || size > quint64(end - at))
            return false;
        Box b;
        b.type = QByteArray(at + 4, 4);
        if (isContainer(b.type)) {
            if (!parse(at + header, at + size, &b.children))
                return false;
        } else {
            b.body = QByteArray(at + header, qsizetype(size) - header);
        }
        out->push_back(std::move(b));
        at += size;
    }
    return true;
}

// Version in the top byte, flags in the low 24 bits.
Box fullBox(const char *type, quint32 versionFlags)
{
    Box b;
    b.type = type;
    put32(b.body, versionFlags);
    return b;
}

// Sets a movie, track or media header's duration: version 0 keeps 32-bit times and is made
// version 1 when the duration does not fit. between: bytes from the times to the duration.
bool setDuration(Box &header, int between, quint64 duration)
{
    QByteArray &b = header.body;
    const bool wide = !b.isEmpty() && b[0] == 1;
    const int times = wide ? 16 : 8;
    // Needs version and flags, both times, the between bytes and the duration.
    if (b.size() < 4 + times + between + (wide ? 8 : 4))
        return false;
    if (wide) {
        QByteArray v;
        put64(v, duration);
        b.replace(4 + times + between, 8, v);
        return true;
    }
    if (duration <= std::numeric_limits<quint32>::max()) {
        QByteArray v;
        put32(v, quint32(duration));
        b.replace(4 + times + between, 4, v);
        return true;
    }
    // The duration does not fit in 32 bits, so the box becomes version 1. Its flags are kept, both
    // times are widened to 64 bits, the between bytes are copied, and the 64-bit duration goes in
    // before the rest of the body.
    QByteArray out;
    put32(out, 0x01000000 | (be32(b.constData()) & 0xffffff));
    put64(out, be32(b.constData() + 4));
    put64(out, be32(b.constData() + 8));
    out += b.mid(12, between);
    put64(out, duration);
    out += b.mid(12 + between + 4);
    b = out;
    return true;
}

// at counts bytes after the times; 0 when the body is too short, which callers take as a missing
// header.
quint32 timescaleOf(const Box &header, int at)
{
    const QByteArray &b = header.body;
    const int times = !b.isEmpty() && b[0] == 1 ? 16 : 8;
    return b.size() >= 4 + times + at + 4 ? be32(b.constData() + 4 + times + at) : 0;
}

// Converts v ticks at rate from into rate to, without overflow, by splitting whole units from the
// remainder; up rounds the remainder up. For v=1001, from=1000, to=600: whole 1 gives 600, the
// part 600/1000 adds 0 rounding down or 1 rounding up, so 600 or 601.
quint64 rescale(qint64 v, quint32 from, quint32 to, bool up)
{
    if (v <= 0 || from == 0)
        return 0;
    const quint64 whole = quint64(v) / from;
    const quint64 part = quint64(v) % from * to; // below 2^64: both are 32-bit
    return whole * to + (part + (up ? from - 1 : 0)) / from;
}

// One track's index as its fragments are read, each table as compact as it goes.
struct Track {
    quint32 id = 0;
    // Taken from the track's trex; a tfhd can override each per fragment.
    quint32 defaultDuration = 0;
    quint32 defaultSize = 0;
    quint32 defaultFlags = 0;

    // One entry per sample, in decode order.
    std::vector<quint32> sizes;
    std::vector<std::pair<quint32, quint32>> stts; // count, delta
    std::vector<std::pair<quint32, qint32>> ctts;  // count, offset
    std::vector<quint32> sync;                     // sample numbers from 1
    // File offset of each chunk; every trun becomes one chunk.
    std::vector<quint64> chunks;
    std::vector<std::pair<quint32, quint32>> stsc; // first chunk from 1, samples in each
    // Any negative offset makes the ctts version 1, whose offsets are signed.
    bool negativeCts = false;
    bool anyCts = false;

    quint64 firstTfdt = 0;
    qint64 next = 0; // decode time of the next sample, from the track's first
    // Extremes over all samples, so sample order does not matter.
    qint64 presentStart = std::numeric_limits<qint64>::max();
    qint64 presentEnd = std::numeric_limits<qint64>::min();
    qint64 lastPts = 0; // the last sample's, to widen the end when its duration grows

    // A fragment that starts later than the samples before it end: the gap goes on the last
    // sample, as an ordinary index says it.
    bool startFragment(quint64 tfdt)
    {
        if (sizes.empty()) {
            firstTfdt = tfdt; // the first sample is the track's 0
            return true;
        }
        const qint64 at = qint64(tfdt - firstTfdt);
        const qint64 gap = at - next;
        if (gap == 0)
            return true;
        auto &[count, delta] = stts.back();
        const qint64 longer = qint64(delta) + gap;
        if (longer < 0 || longer > std::numeric_limits<quint32>::max())
            return false;
        if (count == 1) {
            delta = quint32(longer);
        } else {
            --count;
            stts.emplace_back(1, quint32(longer));
        }
        next = at;
        // The last sample now lasts longer, so the presentation may end later.
        presentEnd = std::max(presentEnd, lastPts + longer);
        return true;
    }

    // Adds one sample. Equal durations and equal offsets extend the last run; sync sample numbers
    // count from 1; presentation time is decode time plus cts.
    void add(quint32 size, quint32 duration, quint32 flags, qint32 cts)
    {
        sizes.push_back(size);
        if (!stts.empty() && stts.back().second == duration)
            ++stts.back().first;
        else
            stts.emplace_back(1, duration);
        if (!ctts.empty() && ctts.back().second == cts)
            ++ctts.back().first;
        else
            ctts.emplace_back(1, cts);
        anyCts = anyCts || cts != 0;
        negativeCts = negativeCts || cts < 0;
        if (!(flags & NonSync))
            sync.push_back(quint32(sizes.size()));
        lastPts = next + cts;
        presentStart = std::min(presentStart, lastPts);
        presentEnd = std::max(presentEnd, lastPts + qint64(duration));
        next += duration;
    }

    void chunk(quint64 offset, quint32 samples)
    {
        chunks.push_back(offset);
        // An stsc entry starts only where the samples per chunk change: runs of 30, 30 and 12 give
        // (1, 30) and (3, 12).
        if (stsc.empty() || stsc.back().second != samples)
            stsc.emplace_back(quint32(chunks.size()), samples);
    }

    void writeTables(Box &stbl) const
    {
        // Removes the fragmented file's tables and any that number samples (sdtp, sbgp), whose
        // contents would no longer match, before appending new ones.
        stbl.drop({"stts", "ctts", "stss", "stsc", "stsz", "stz2", "stco", "co64", "sdtp", "sbgp"});
        Box t = fullBox("stts", 0);
        put32(t.body, quint32(stts.size()));
        for (const auto &[count, delta] : stts) {
            put32(t.body, count);
            put32(t.body, delta);
        }
        stbl.children.push_back(std::move(t));
        // With no stss every sample counts as sync, so it is written only when some sample is not.
        if (sync.size() != sizes.size()) {
            Box s = fullBox("stss", 0);
            put32(s.body, quint32(sync.size()));
            for (const quint32 n : sync)
                put32(s.body, n);
            stbl.children.push_back(std::move(s));
        }
        // A ctts is written only when some sample has a nonzero offset.
        if (anyCts) {
            Box c = fullBox("ctts", negativeCts ? 0x01000000 : 0);
            put32(c.body, quint32(ctts.size()));
            for (const auto &[count, offset] : ctts) {
                put32(c.body, count);
                put32(c.body, quint32(offset));
            }
            stbl.children.push_back(std::move(c));
        }
        Box c = fullBox("stsc", 0);
        put32(c.body, quint32(stsc.size()));
        for (const auto &[first, samples] : stsc) {
            put32(c.body, first);
            put32(c.body, samples);
            // Every chunk uses sample description 1.
            put32(c.body, 1);
        }
        stbl.children.push_back(std::move(c));
        Box z = fullBox("stsz", 0);
        // A sample size of 0 means each sample's size is listed.
        put32(z.body, 0);
        put32(z.body, quint32(sizes.size()));
        for (const quint32 n : sizes)
            put32(z.body, n);
        stbl.children.push_back(std::move(z));
        // co64 when the last chunk's offset exceeds 32 bits, stco otherwise.
        const bool wide = !chunks.empty() && chunks.back() > std::numeric_limits<quint32>::max();
        Box o = fullBox(wide ? "co64" : "stco", 0);
        put32(o.body, quint32(chunks.size()));
        for (const quint64 at : chunks) {
            if (wide)
                put64(o.body, at);
            else
                put32(o.body, quint32(at));
        }
        stbl.children.push_back(std::move(o));
    }
};

class Flattener {
public:
    explicit Flattener(int fd)
        : m_fd(fd)
    {
    }

    QString run(const std::vector<int64_t> &firstDts, int *ioError);

private:
    bool readAt(qint64 at, qint64 size, QByteArray *out) const;
    bool writeAt(qint64 at, const QByteArray &data, int *ioError) const;
    QString readTracks();
    QString readFragment(qint64 at, const QByteArray &body);
    QString writeIndex(const std::vector<int64_t> &firstDts);

    int m_fd;
    qint64 m_size = 0;
    Box m_moov;
    std::vector<Track> m_tracks;
};

// Loops until all size bytes are read, retrying on EINTR; a read that ends early counts as failure
// with EIO. pread leaves the file offset alone.
bool Flattener::readAt(qint64 at, qint64 size, QByteArray *out) const
{
    out->resize(qsizetype(size));
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, out->data() + done, size_t(size - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            errno = n < 0 ? errno : EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Seeks, then writes everything; on failure errno goes to ioError.
bool Flattener::writeAt(qint64 at, const QByteArray &data, int *ioError) const
{
    if (::lseek(m_fd, off_t(at), SEEK_SET) >= 0 &&
        SafeFile::writeAll(m_fd, data.constData(), data.size()))
        return true;
    *ioError = errno;
    return false;
}

// Tracks are listed in trak order, so index k of m_tracks is the k-th trak, which writeIndex
// relies on. tkhd holds version and flags, two times, then the track id; trex holds version and
// flags, id, sample description, then default duration, size and flags.
QString Flattener::readTracks()
{
    for (Box &trak : m_moov.children) {
        if (trak.type != "trak")
            continue;
        const Box *tkhd = trak.child("tkhd");
        if (!tkhd)
            return u"a track has no header"_s;
        Fields f{tkhd->body.constData(), tkhd->body.constData() + tkhd->body.size()};
        const bool wide = f.u32() >> 24 == 1;
        f.sized(wide);
        f.sized(wide);
        Track t;
        t.id = f.u32();
        if (!f.ok)
            return u"a track has no header"_s;
        m_tracks.push_back(t);
    }
    const Box *mvex = m_moov.child("mvex");
    for (const Box &trex : mvex ? mvex->children : std::vector<Box>{}) {
        if (trex.type != "trex")
            continue;
        Fields f{trex.body.constData(), trex.body.constData() + trex.body.size()};
        f.u32();
        const quint32 id = f.u32();
        f.u32(); // sample description
        const quint32 duration = f.u32();
        const quint32 size = f.u32();
        const quint32 flags = f.u32();
        for (Track &t : m_tracks) {
            // Defaults apply only to the track with that id, and only when all six fields were
            // read.
            if (f.ok && t.id == id) {
                t.defaultDuration = duration;
                t.defaultSize = size;
                t.defaultFlags = flags;
            }
        }
    }
    return m_tracks.empty() ? u"the file has no tracks"_s : QString();
}

// at is the moof's file offset and body its contents after the header.
QString Flattener::readFragment(qint64 at, const QByteArray &body)
{
    std::vector<Box> trafs;
    if (!parse(body.constData(), body.constData() + body.size(), &trafs))
        return u"a fragment's header cannot be read"_s;
    const QString broken = u"a fragment's header is cut short"_s;
    // Without an explicit base, the traf's data follows the previous traf's samples, and the first
    // traf's follows the moof's own start.
    qint64 dataEnd = at; // where the track before put its samples
    for (Box &traf : trafs) {
        if (traf.type != "traf")
            continue;
        const Box *tfhd = traf.child("tfhd");
        if (!tfhd)
            return broken;
        Fields h{tfhd->body.constData(), tfhd->body.constData() + tfhd->body.size()};
        const quint32 flags = h.u32() & 0xffffff;
        const quint32 id = h.u32();
        const auto t = std::find_if(m_tracks.begin(), m_tracks.end(),
                                    [id](const Track &k) { return k.id == id; });
        if (t == m_tracks.end())
            return u"a fragment names a track the file does not have"_s;
        // With flag 0x20000 offsets count from the moof's start; flag 0x1 gives an absolute base
        // instead.
        qint64 base = flags & 0x20000 ? at : dataEnd;
        if (flags & 0x1)
            base = qint64(h.u64());
        if (flags & 0x2)
            h.u32(); // sample description
        const quint32 duration = flags & 0x8 ? h.u32() : t->defaultDuration;
        const quint32 size = flags & 0x10 ? h.u32() : t->defaultSize;
        const quint32 sampleFlags = flags & 0x20 ? h.u32() : t->defaultFlags;
        if (!h.ok)
            return broken;
        // Without a tfdt the fragment continues the track's timeline, leaving no gap.
        quint64 tfdt = t->firstTfdt + quint64(t->next);
        if (const Box *d = traf.child("tfdt")) {
            Fields f{d->body.constData(), d->body.constData() + d->body.size()};
            tfdt = f.sized(f.u32() >> 24 == 1);
            if (!f.ok)
                return broken;
        }
        if (!t->startFragment(tfdt))
            return u"a fragment starts before the one before it ends"_s;
        qint64 data = base;
        for (const Box &trun : traf.children) {
            if (trun.type != "trun")
                continue;
            Fields f{trun.body.constData(), trun.body.constData() + trun.body.size()};
            const quint32 head = f.u32();
            const quint32 runFlags = head & 0xffffff;
            const quint32 count = f.u32();
            // An explicit offset counts from base; without one the run continues after the
            // previous run's data.
            if (runFlags & 0x1)
                data = base + qint32(f.u32());
            const quint32 first = runFlags & 0x4 ? f.u32() : sampleFlags;
            // Each of the four per-sample field flags adds four bytes per sample: runFlags 0x301
            // gives 8. The whole table must fit before the loop, and with no per-sample fields a
            // header alone cannot demand more than 16,777,216 samples.
            const int each = std::popcount(runFlags & 0xf00) * 4;
            if (!f.has(qint64(count) * each) || (each == 0 && count > (1u << 24)))
                return broken;
            const qint64 chunk = data;
            for (quint32 i = 0; i < count; ++i) {
                const quint32 d = runFlags & 0x100 ? f.u32() : duration;
                const quint32 s = runFlags & 0x200 ? f.u32() : size;
                // Only the run's first sample takes the first-sample flags.
                const quint32 g = runFlags & 0x400 ? f.u32() : i == 0 ? first : sampleFlags;
                const quint32 c = runFlags & 0x800 ? f.u32() : 0;
                // Version 0 offsets are unsigned; none of a muxer's comes near 2^31.
                if (head >> 24 == 0 && c > quint32(std::numeric_limits<qint32>::max()))
                    return u"a sample's presentation offset is out of range"_s;
                t->add(s, d, g, qint32(c));
                data += s;
            }
            // Checked once the run is summed: its data must end inside the file.
            if (data > m_size || chunk < 0)
                return u"a fragment's samples lie outside the file"_s;
            if (count > 0)
                t->chunk(quint64(chunk), count);
        }
        dataEnd = data;
    }
    return {};
}

// A track's edit list, when it needs one: the muxer started the track at 0, and the list puts
// its first picture back where it was and leaves out what comes before 0 (an encoder's
// priming). duration: the track's, in the movie's time scale.
std::optional<Box> editList(const Track &t, qint64 firstDts, quint32 scale, quint32 movieScale,
                            quint64 *duration)
{
    *duration = 0;
    // A track without samples gets no list and a zero duration.
    if (t.sizes.empty())
        return std::nullopt;
    // With 30000 ticks a second and a movie scale of 1000, a first frame shown at 1001 leaves an
    // empty edit of rescale(1001) = 33 ms, then shows from 1001. With firstDts -1024 and
    // presentStart 0, from is 1024, so the first 1024 ticks of priming are left out.
    const qint64 shownFirst = firstDts + t.presentStart;
    const qint64 from =
        shownFirst > 0 ? t.presentStart : std::max<qint64>(std::max(-firstDts, t.presentStart), 0);
    const quint64 empty = shownFirst > 0 ? rescale(shownFirst, scale, movieScale, false) : 0;
    const quint64 shown = rescale(t.presentEnd - from, scale, movieScale, true);
    *duration = empty + shown;
    // Nothing to shift or skip, so no list is needed, but the duration is still set.
    if (empty == 0 && from == 0)
        return std::nullopt;
    // Version 1 when the length or the media time does not fit its 32-bit field.
    const bool wide = *duration > std::numeric_limits<quint32>::max() ||
                      from > std::numeric_limits<qint32>::max();
    Box elst = fullBox("elst", wide ? 0x01000000 : 0);
    put32(elst.body, empty > 0 ? 2 : 1);
    const auto entry = [&](quint64 length, qint64 time) {
        if (wide) {
            put64(elst.body, length);
            put64(elst.body, quint64(time));
        } else {
            put32(elst.body, quint32(length));
            put32(elst.body, quint32(time));
        }
        put32(elst.body, 0x00010000); // rate 1
    };
    // Media time -1 marks an empty edit.
    if (empty > 0)
        entry(empty, -1);
    entry(shown, from);
    Box edts;
    edts.type = "edts";
    edts.children.push_back(std::move(elst));
    return edts;
}

QString Flattener::writeIndex(const std::vector<int64_t> &firstDts)
{
    Box *mvhd = m_moov.child("mvhd");
    // The movie's time scale follows the two times in mvhd; 0 means no usable header.
    const quint32 movieScale = mvhd ? timescaleOf(*mvhd, 0) : 0;
    if (movieScale == 0)
        return u"the file has no movie header"_s;
    // firstDts holds one entry per track, in trak order.
    if (firstDts.size() != m_tracks.size())
        return u"the file's tracks are not those muxed"_s;
    quint64 movieDuration = 0;
    size_t k = 0;
    for (Box &trak : m_moov.children) {
        if (trak.type != "trak")
            continue;
        const Track &t = m_tracks[k];
        const qint64 d0 = firstDts[k++];
        Box *tkhd = trak.child("tkhd");
        Box *mdia = trak.child("mdia");
        Box *mdhd = mdia ? mdia->child("mdhd") : nullptr;
        Box *minf = mdia ? mdia->child("minf") : nullptr;
        Box *stbl = minf ? minf->child("stbl") : nullptr;
        const quint32 scale = mdhd ? timescaleOf(*mdhd, 0) : 0;
        if (!tkhd || !stbl || scale == 0)
            return u"a track's header is incomplete"_s;
        quint64 trackDuration = 0;
        std::optional<Box> edts = editList(t, d0, scale, movieScale, &trackDuration);
        // The tkhd duration sits 8 bytes after the times (track id and a reserved field) and the
        // mdhd's 4 bytes after (its time scale). mdhd takes next, the sum of all sample durations
        // in the track's own scale.
        if (!setDuration(*tkhd, 8, trackDuration) || !setDuration(*mdhd, 4, quint64(t.next)))
            return u"a track's header is incomplete"_s;
        t.writeTables(*stbl);
        movieDuration = std::max(movieDuration, trackDuration);
        // Last, as it moves the track's boxes.
        trak.drop({"edts"});
        // The edit list goes before mdia, or at the end when there is no mdia.
        if (edts)
            trak.children.insert(std::find_if(trak.children.begin(), trak.children.end(),
                                              [](const Box &b) { return b.type == "mdia"; }),
                                 std::move(*edts));
    }
    if (!setDuration(*mvhd, 4, movieDuration))
        return u"the file has no movie header"_s;
    // Without mvex nothing announces fragments.
    m_moov.drop({"mvex"});
    return {};
}

QString Flattener::run(const std::vector<int64_t> &firstDts, int *ioError)
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        *ioError = errno;
        return SafeFile::errorText(errno);
    }
    m_size = st.st_size;
    qint64 ftypAt = -1;
    // The new index goes at the end of the file unless a final mfra gives its place.
    qint64 indexAt = m_size;
    std::vector<qint64> freed; // headers made free boxes
    QByteArray head;
    for (qint64 at = 0; at < m_size;) {
        if (m_size - at < 8)
            return u"the file ends inside a box"_s;
        // Up to 16 bytes, enough for a 64-bit size; a size of 1 without all 16 then fails the size
        // check.
        if (!readAt(at, std::min<qint64>(16, m_size - at), &head)) {
            *ioError = errno;
            return SafeFile::errorText(errno);
        }
        qint64 size = be32(head.constData());
        qint64 header = 8;
        if (size == 1 && head.size() == 16) {
            size = qint64(be64(head.constData() + 8));
            header = 16;
        } else if (size == 0) {
            size = m_size - at;
        }
        if (size < header || size > m_size - at)
            return u"the file ends inside a box"_s;
        const QByteArray type = head.mid(4, 4);
        if (type == "moov" || type == "moof") {
            QByteArray body;
            // MaxHeader bounds what one index or fragment header may make this read into memory.
            if (size - header > MaxHeader || !readAt(at + header, size - header, &body))
                return u"an index of the file cannot be read"_s;
            if (type == "moov") {
                if (!m_tracks.empty())
                    return u"the file has two indexes"_s;
                m_moov.type = type;
                if (!parse(body.constData(), body.constData() + body.size(), &m_moov.children))
                    return u"the file's index cannot be read"_s;
                if (const QString why = readTracks(); !why.isEmpty())
                    return why;
            } else if (m_tracks.empty()) {
                return u"a fragment comes before the file's index"_s;
            } else if (const QString why = readFragment(at, body); !why.isEmpty()) {
                return why;
            }
            // Both the moov and each moof become free space once the new index exists.
            freed.push_back(at);
        } else if (type == "ftyp") {
            ftypAt = at;
        } else if (type == "mfra" && at + size == m_size) {
            indexAt = at; // the fragments' own index, of no use once there is a whole one
        } else if (type == "mfra" || type == "sidx" || type == "styp") {
            freed.push_back(at);
        }
        at += size;
    }
    if (m_tracks.empty())
        return u"the file has no index"_s;
    // freed includes the moov's own position, so fewer than two entries means nothing else was
    // found to free.
    if (freed.size() < 2)
        return u"the file has no fragments"_s;
    if (const QString why = writeIndex(firstDts); !why.isEmpty())
        return why;
    const QByteArray index = m_moov.bytes();
    if (!writeAt(indexAt, index, ioError))
        return SafeFile::errorText(*ioError);
    // Truncating right after the new index drops whatever of a final mfra it did not cover.
    if (::ftruncate(m_fd, off_t(indexAt + index.size())) != 0) {
        *ioError = errno;
        return SafeFile::errorText(errno);
    }
    // Only the four type bytes change, so each old box keeps its size as a free box readers skip.
    for (const qint64 at : freed)
        if (!writeAt(at + 4, QByteArrayLiteral("free"), ioError))
            return SafeFile::errorText(*ioError);
    // The brands of a fragmented file give way to those of an ordinary one, in the same room.
    QByteArray ftyp;
    if (ftypAt >= 0 && readAt(ftypAt, 8, &ftyp)) {
        const qint64 size = be32(ftyp.constData());
        // A 16-to-64-byte ftyp is read again past its header: the major brand, the minor version,
        // then compatible brands from byte 8. The major brand becomes isom, iso5 becomes isom and
        // iso6 becomes iso2, each the same length, so it is written back in place.
        if (size >= 16 && size <= 64 && readAt(ftypAt + 8, size - 8, &ftyp)) {
            ftyp.replace(0, 4, "isom");
            for (qsizetype b = 8; b + 4 <= ftyp.size(); b += 4) {
                if (ftyp.mid(b, 4) == "iso5")
                    ftyp.replace(b, 4, "isom");
                else if (ftyp.mid(b, 4) == "iso6")
                    ftyp.replace(b, 4, "iso2");
            }
            if (!writeAt(ftypAt + 8, ftyp, ioError))
                return SafeFile::errorText(*ioError);
        }
    }
    return {};
}

} // namespace

// Returns an empty string on success, otherwise the reason; a local absorbs the I/O error when
// ioError is null.
QString OrdinaryMp4::fromFragments(int fd, const std::vector<int64_t> &firstDts, int *ioError)
{
    int unused = 0;
    return Flattener(fd).run(firstDts, ioError ? ioError : &unused);
}
