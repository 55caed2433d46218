/*
 * Turns an HLS media playlist (one per track) or a DASH manifest into a StreamPlan: an ordered
 * list of pieces, each an address with an optional byte range, plus a track, a run of unbroken
 * timestamps, a start and length in seconds, and for HLS a key and IV. planHls reads a playlist
 * line by line; tag lines set state that the next segment line takes up. dash reads the XML into a
 * Node tree, picks one representation per wanted kind in each period, and planRepresentation turns
 * its template, list or single-file description into pieces. A single-file representation leaves
 * an Index piece that expandIndex later replaces with media pieces, once the caller has fetched
 * that range and parseSidx has read it. fingerprint hashes the pieces so two plans of the same
 * stream can be compared.
 */
#include "streamplan.h"

#include "manifestprobe.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using ManifestProbe::addressError;

namespace {

// "length[@offset]"; the offset defaults to where the previous range of that address ended.
bool byteRange(QStringView text, qint64 previousEnd, qint64 *offset, qint64 *length)
{
    // Examples: "1000@200" gives length 1000 at offset 200; "1000" with previousEnd 5000 gives
    // offset 5000. A negative previousEnd makes a range without '@' fail, which planHls uses to
    // resolve such ranges per address later.
    const qsizetype at = text.indexOf(u'@');
    bool ok = false;
    *length = text.first(at < 0 ? text.size() : at).trimmed().toLongLong(&ok);
    if (!ok || *length <= 0)
        return false;
    if (at < 0) {
        if (previousEnd < 0)
            return false;
        *offset = previousEnd;
        return true;
    }
    *offset = text.sliced(at + 1).trimmed().toLongLong(&ok);
    return ok && *offset >= 0;
}

// The IV HLS uses when a key gives none: the media sequence number as a big-endian integer in the
// last 8 of 16 bytes. For sequence 258, byte 14 is 0x01 and byte 15 is 0x02, and bytes 0 to 13
// stay zero.
QByteArray sequenceIv(qint64 sequence)
{
    QByteArray iv(16, '\0');
    for (int i = 0; i < 8; ++i)
        iv[15 - i] = char((quint64(sequence) >> (8 * i)) & 0xff);
    return iv;
}

// One media playlist into the plan as track.
void planHls(StreamPlan &plan, const QByteArray &text, const QUrl &base, int track)
{
    // Only the start of the whole text is checked for the header; the lines are then read one at a
    // time.
    if (!text.trimmed().startsWith("#EXTM3U")) {
        plan.error = u"the playlist is not an HLS playlist"_s;
        return;
    }
    const QList<QByteArray> lines = text.split('\n');
    // -1 means no #EXTINF is waiting for its segment line; the segment line resets it, so each
    // segment needs its own.
    double duration = -1;
    double at = 0;
    qint64 sequence = 0;
    // Run numbers go up only after a run has media, so breaks in a row, or a break right before an
    // #EXT-X-MAP, leave no empty run.
    int run = 0;
    // Index into plan.keys; -1 while the segments are not encrypted.
    int key = -1;
    QByteArray iv;
    bool ended = false;
    // The pending #EXT-X-BYTERANGE; it applies only to the next segment line. An offset of -1
    // means it continues the previous range of that address.
    qint64 rangeOffset = -1;
    qint64 rangeLength = -1;
    // For each address, where its last byte range ended, so an offsetless range can follow on from
    // it.
    QHash<QString, qint64> rangeEnds;
    StreamPiece init;
    bool haveInit = false;
    bool initPlaced = false;
    bool firstMedia = true;
    bool freshRun = true; // no media yet in the current run
    // Tag state such as the key, IV, init section and sequence carries over to every later segment
    // until another tag changes it.
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith("#EXTINF:"_L1)) {
            bool ok = false;
            // Skips the 8 characters of "#EXTINF:" and keeps what comes before the title's comma.
            // For example, "#EXTINF:6.006,Intro" gives 6.006. Lengths over a day are refused.
            duration = line.sliced(8).section(u',', 0, 0).trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(duration) || duration < 0 || duration > 24 * 3600) {
                plan.error = u"the playlist gives a segment a length that is not valid"_s;
                return;
            }
        } else if (line.startsWith("#EXT-X-MEDIA-SEQUENCE:"_L1)) {
            // Skips the 22-character tag. Text that does not parse gives 0.
            sequence = line.sliced(22).toLongLong();
        } else if (line.startsWith("#EXT-X-TARGETDURATION:"_L1)) {
            // Half the target duration, and the largest over both playlists: a target of 6 gives a
            // refresh of 3 seconds.
            plan.refresh = std::max(plan.refresh, line.sliced(22).toDouble() / 2);
        } else if (line == "#EXT-X-DISCONTINUITY"_L1) {
            // A discontinuity resets the timestamps, so the media that follows needs a new run
            // number.
            if (!freshRun)
                ++run;
            freshRun = true;
            initPlaced = false; // a new run needs its init section again
        } else if (line == "#EXT-X-ENDLIST"_L1) {
            ended = true;
        } else if (line.startsWith("#EXT-X-BYTERANGE:"_L1)) {
            // -2 makes a range without '@' fail here. The fallback keeps only its length, with
            // offset -1, which marks it to be resolved from rangeEnds once the address is read.
            if (!byteRange(QStringView(line).sliced(17), -2, &rangeOffset, &rangeLength)) {
                // No offset: it follows on from the previous range of the same address, known
                // once the address is read.
                bool ok = false;
                rangeLength = line.sliced(17).trimmed().toLongLong(&ok);
                rangeOffset = -1;
                if (!ok || rangeLength <= 0) {
                    plan.error = u"the playlist holds a byte range that is not valid"_s;
                    return;
                }
            }
        } else if (line.startsWith("#EXT-X-KEY:"_L1)) {
            // Skips the 11 characters of "#EXT-X-KEY:". The attributes are then read by name.
            const auto a = ManifestProbe::hlsAttributes(QStringView(line).sliced(11));
            const QString method = a.value(u"METHOD"_s);
            if (method == "NONE"_L1) {
                key = -1;
            } else if (method == "AES-128"_L1) {
                const QUrl url = base.resolved(QUrl(a.value(u"URI"_s)));
                if (const QString e = addressError(url); !e.isEmpty()) {
                    plan.error = e;
                    return;
                }
                // Keys are shared across segments and tracks by their resolved address, so a
                // repeated key address reuses its index.
                key = int(plan.keys.indexOf(url));
                if (key < 0) {
                    key = int(plan.keys.size());
                    plan.keys.append(url);
                }
                // Cleared first so that a key without an IV falls back to the IV derived from each
                // segment's sequence number.
                iv.clear();
                if (const QString hex = a.value(u"IV"_s); !hex.isEmpty()) {
                    iv = QByteArray::fromHex(
                        hex.sliced(hex.startsWith("0x"_L1, Qt::CaseInsensitive) ? 2 : 0)
                            .toLatin1());
                    if (iv.size() > 16) {
                        plan.error = u"the playlist holds a key IV that is not valid"_s;
                        return;
                    }
                    // A short IV is padded with zeros on the left to 16 bytes: "0x1" becomes 15
                    // zero bytes then 0x01.
                    iv.prepend(QByteArray(16 - iv.size(), '\0'));
                }
            } else {
                plan.error =
                    u"the stream is encrypted with "_s + method + u", which cannot be saved"_s;
                return;
            }
        } else if (line.startsWith("#EXT-X-MAP:"_L1)) {
            const auto a = ManifestProbe::hlsAttributes(QStringView(line).sliced(11));
            // The init section is only remembered here. It is put into the plan just before the
            // first segment of each run that follows.
            init = StreamPiece{};
            init.kind = StreamPiece::Kind::Init;
            init.track = track;
            init.url = base.resolved(QUrl(a.value(u"URI"_s)));
            if (const QString e = addressError(init.url); !e.isEmpty()) {
                plan.error = e;
                return;
            }
            // With previousEnd 0, a BYTERANGE without an offset starts at the beginning of the
            // file.
            if (a.contains(u"BYTERANGE"_s) &&
                !byteRange(a.value(u"BYTERANGE"_s), 0, &init.offset, &init.length)) {
                plan.error = u"the playlist holds a byte range that is not valid"_s;
                return;
            }
            if (!freshRun)
                ++run; // another init section: another set of timestamps
            freshRun = true;
            haveInit = true;
            initPlaced = false;
        } else if (!line.startsWith(u'#')) {
            // Any line that is not a tag is taken as a segment address.
            if (duration < 0) {
                plan.error = u"the playlist names a segment without a length"_s;
                return;
            }
            StreamPiece p;
            p.track = track;
            p.run = run;
            p.url = base.resolved(QUrl(line));
            if (const QString e = addressError(p.url); !e.isEmpty()) {
                plan.error = e;
                return;
            }
            if (rangeLength > 0) {
                const QString where = p.url.toString();
                // An explicit offset wins; otherwise the range starts where the last range of this
                // exact address ended. The first offsetless range of an address has nothing to
                // follow, so the plan fails.
                p.offset = rangeOffset >= 0 ? rangeOffset : rangeEnds.value(where, -1);
                if (p.offset < 0) {
                    plan.error = u"the playlist holds a byte range without its offset"_s;
                    return;
                }
                p.length = rangeLength;
                rangeEnds.insert(where, p.offset + p.length);
            }
            p.start = at;
            p.duration = duration;
            p.key = key;
            p.sequence = sequence;
            // An explicit IV from the key tag, else the one derived from this segment's sequence
            // number.
            if (key >= 0)
                p.iv = iv.isEmpty() ? sequenceIv(sequence) : iv;
            // The init piece goes right before the run's first media piece and takes that run's
            // number, start, key and IV rule.
            if (haveInit && !initPlaced) {
                init.run = run;
                init.start = at;
                init.key = key;
                init.iv = key >= 0 ? (iv.isEmpty() ? sequenceIv(sequence) : iv) : QByteArray();
                plan.pieces.append(init);
                initPlaced = true;
            }
            plan.pieces.append(p);
            // The limit counts the pieces of every track in the plan, not only this playlist's.
            if (plan.pieces.size() > ManifestLimits::MaxSegments) {
                plan.error = u"the manifest lists more than "_s +
                             QString::number(ManifestLimits::MaxSegments) + u" segments"_s;
                return;
            }
            // Starts of later segments add up the lengths before them. For example, lengths 6, 6
            // and 4 start at 0, 6 and 12.
            at += duration;
            duration = -1;
            rangeLength = -1;
            ++sequence;
            firstMedia = false;
            freshRun = false;
        }
    }
    // Still true only if no segment line was read.
    if (firstMedia) {
        plan.error = u"the playlist lists no segments"_s;
        return;
    }
    // The plan is live if any of its playlists lacks #EXT-X-ENDLIST. Its duration is the longest
    // playlist's.
    plan.live = plan.live || !ended;
    plan.duration = std::max(plan.duration, at);
}

// A small tree of the manifest, enough to look up and inherit what DASH inherits.
struct Node {
    // The element's local name. Prefixes and namespaces are not kept.
    QString name;
    QHash<QString, QString> attrs;
    // All character data directly inside the element, whitespace included, joined in order.
    QString text;
    std::vector<std::unique_ptr<Node>> children;

    // The first child of that name in document order, or null.
    const Node *child(QStringView n) const
    {
        for (const auto &c : children)
            if (c->name == n)
                return c.get();
        return nullptr;
    }
    QList<const Node *> all(QStringView n) const
    {
        QList<const Node *> out;
        for (const auto &c : children)
            if (c->name == n)
                out.append(c.get());
        return out;
    }
    // Empty when the attribute is absent, so callers cannot tell "absent" from "empty".
    QString attr(const QString &n) const { return attrs.value(n); }
};

// Returns a nameless root whose children are the document's top-level elements, or null with
// *error set. Any document type declaration is refused, and no more than 32 elements may be
// nested.
std::unique_ptr<Node> readTree(const QByteArray &text, QString *error)
{
    QXmlStreamReader xml(text);
    auto root = std::make_unique<Node>();
    QList<Node *> stack{root.get()};
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            *error = u"the manifest holds a document type declaration"_s;
            return nullptr;
        case QXmlStreamReader::StartElement: {
            // The stack holds the root plus each open element, so a 33rd nested element fails
            // here.
            if (stack.size() > 32) {
                *error = u"the manifest is nested too deeply"_s;
                return nullptr;
            }
            auto node = std::make_unique<Node>();
            node->name = xml.name().toString();
            for (const QXmlStreamAttribute &a : xml.attributes())
                node->attrs.insert(a.name().toString(), a.value().toString());
            Node *raw = node.get();
            // The tree owns each node through its parent. The stack only points at the chain of
            // open elements.
            stack.last()->children.push_back(std::move(node));
            stack.append(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            stack.removeLast();
            break;
        case QXmlStreamReader::Characters:
            // Text goes to the innermost open element. Text outside every element goes to the
            // root.
            stack.last()->text += xml.text();
            break;
        default:
            break;
        }
    }
    if (xml.hasError()) {
        *error = u"the manifest is not valid XML: "_s + xml.errorString();
        return nullptr;
    }
    return root;
}

// xs:duration as DASH writes it: PnDTnHnMn.nS.
double isoDuration(const QString &text)
{
    // Each field is optional and may have a fraction. "PT1H2M3.5S" gives 3723.5.
    static const QRegularExpression re(
        u"^P(?:(\\d+(?:\\.\\d+)?)Y)?(?:(\\d+(?:\\.\\d+)?)M)?(?:(\\d+(?:\\.\\d+)?)D)?"
        u"(?:T(?:(\\d+(?:\\.\\d+)?)H)?(?:(\\d+(?:\\.\\d+)?)M)?(?:(\\d+(?:\\.\\d+)?)S)?)?$"_s);
    const auto m = re.match(text.trimmed());
    // -1 stands for absent or unreadable: an empty attribute fails the match and gives -1 too,
    // which callers test for.
    if (!m.hasMatch() || text.trimmed() == "P"_L1)
        return -1;
    // Calendar fields are counted as fixed lengths: a year is 365 days and a month is 30 days.
    const double scale[] = {365 * 86400.0, 30 * 86400.0, 86400, 3600, 60, 1};
    double total = 0;
    for (int i = 0; i < 6; ++i)
        total += m.captured(i + 1).toDouble() * scale[i];
    return total;
}

// Resolves the node's first BaseURL child against base. Without a node or a BaseURL, base is
// returned unchanged.
QUrl withBase(const QUrl &base, const Node *node)
{
    const Node *b = node ? node->child(u"BaseURL") : nullptr;
    return b ? base.resolved(QUrl(b->text.trimmed())) : base;
}

// The segment description that applies to a representation: its own over its adaptation
// set's over its period's, attribute by attribute; the innermost timeline.
struct SegmentInfo {
    // Attributes merged from outer level to inner, so the innermost level's value wins for each
    // name.
    QHash<QString, QString> attrs;
    const Node *timeline = nullptr;
    const Node *initialization = nullptr;
    QList<const Node *> urls; // SegmentList
    // True if any level has the element, even if it has no attributes.
    bool present = false;
};

// levels goes outer to inner (period, adaptation set, representation); a null level is skipped.
SegmentInfo segmentInfo(const QList<const Node *> &levels, QStringView kind)
{
    SegmentInfo info;
    for (const Node *level : levels) {
        const Node *s = level ? level->child(kind) : nullptr;
        if (!s)
            continue;
        info.present = true;
        for (auto it = s->attrs.cbegin(); it != s->attrs.cend(); ++it)
            info.attrs.insert(it.key(), it.value());
        if (const Node *t = s->child(u"SegmentTimeline"))
            info.timeline = t;
        if (const Node *i = s->child(u"Initialization"))
            info.initialization = i;
        if (const auto urls = s->all(u"SegmentURL"); !urls.isEmpty())
            info.urls = urls;
    }
    return info;
}

// $RepresentationID$, $Number$, $Time$, $Bandwidth$ with their %0Nd widths, and $$.
QString fillTemplate(const QString &pattern, const QString &id, qint64 number, qint64 time,
                     qint64 bandwidth, bool *ok)
{
    // Example: "seg-$Number%05d$.m4s" with number 42 gives "seg-00042.m4s". An unclosed '$', a bad
    // format or an unknown name sets *ok false and returns an empty string.
    QString out;
    qsizetype i = 0;
    *ok = true;
    while (i < pattern.size()) {
        const qsizetype open = pattern.indexOf(u'$', i);
        if (open < 0) {
            out += pattern.sliced(i);
            break;
        }
        out += pattern.sliced(i, open - i);
        const qsizetype close = pattern.indexOf(u'$', open + 1);
        if (close < 0) {
            *ok = false;
            return {};
        }
        const QString tag = pattern.sliced(open + 1, close - open - 1);
        i = close + 1;
        // "$$" is a literal dollar sign.
        if (tag.isEmpty()) {
            out += u'$';
            continue;
        }
        const qsizetype pct = tag.indexOf(u'%');
        const QString name = pct < 0 ? tag : tag.first(pct);
        int width = 0;
        if (pct >= 0) {
            // "%05d" gives width 5 and "%d" gives width 0. The padding is always zeros.
            static const QRegularExpression format(u"^%0?(\\d*)d$"_s);
            const auto m = format.match(tag.sliced(pct));
            if (!m.hasMatch()) {
                *ok = false;
                return {};
            }
            width = m.captured(1).toInt();
        }
        qint64 value = 0;
        // $RepresentationID$ with a format is not caught here, so it reaches the final else and
        // fails.
        if (name == "RepresentationID"_L1 && pct < 0) {
            out += id;
            continue;
        }
        if (name == "Number"_L1)
            value = number;
        else if (name == "Time"_L1)
            value = time;
        else if (name == "Bandwidth"_L1)
            value = bandwidth;
        else {
            *ok = false;
            return {};
        }
        out += u"%1"_s.arg(value, width, 10, QChar(u'0'));
    }
    return out;
}

// "first-last" with both ends included: "100-199" gives offset 100 and length 100.
bool rangeAttr(const QString &text, qint64 *offset, qint64 *length)
{
    const qsizetype dash = text.indexOf(u'-');
    if (dash < 0)
        return false;
    bool a = false;
    bool b = false;
    const qint64 from = text.first(dash).trimmed().toLongLong(&a);
    const qint64 to = text.sliced(dash + 1).trimmed().toLongLong(&b);
    if (!a || !b || from < 0 || to < from)
        return false;
    *offset = from;
    *length = to - from + 1;
    return true;
}

bool isKind(const Node *set, const Node *rep, QStringView kind)
{
    // The representation is checked before its adaptation set. The first of them with a
    // contentType decides, else the first with a mimeType, which matches by prefix, so "video/mp4"
    // is video. If neither says, the answer is no.
    for (const Node *n : {rep, set}) {
        const QString type = n->attr(u"contentType"_s);
        if (!type.isEmpty())
            return type == kind;
        const QString mime = n->attr(u"mimeType"_s);
        if (!mime.isEmpty())
            return mime.startsWith(kind);
    }
    return false;
}

// Where a live presentation stands: seconds since its availabilityStartTime (negative when
// it does not say, or the stream is not live), and how far back the server keeps segments.
struct LiveEdge {
    double now = -1;
    double depth = -1;
};

// The segments of one representation in one period, appended to the plan.
bool planRepresentation(StreamPlan &plan, const QList<const Node *> &levels, const Node *rep,
                        const QUrl &base, int track, int run, double periodStart,
                        double periodDuration, const LiveEdge &edge)
{
    // Fills the templates. The bandwidth is taken as 0 when absent.
    const QString id = rep->attr(u"id"_s);
    const qint64 bandwidth = rep->attr(u"bandwidth"_s).toLongLong();
    // A track's bandwidth is the highest of the representations chosen for it across periods.
    plan.bandwidth[track] = std::max(plan.bandwidth[track], bandwidth);
    // Appends a piece after checking its address. False means plan.error has been set and the
    // caller must stop.
    const auto add = [&plan](StreamPiece p) {
        if (const QString e = addressError(p.url); !e.isEmpty()) {
            plan.error = e;
            return false;
        }
        plan.pieces.append(std::move(p));
        if (plan.pieces.size() > ManifestLimits::MaxSegments) {
            plan.error = u"the manifest lists more than "_s +
                         QString::number(ManifestLimits::MaxSegments) + u" segments"_s;
            return false;
        }
        return true;
    };
    StreamPiece proto;
    proto.track = track;
    proto.run = run;

    // When more than one form is present, SegmentTemplate wins over SegmentList, which wins over
    // SegmentBase.
    const SegmentInfo tmpl = segmentInfo(levels, u"SegmentTemplate");
    const SegmentInfo list = segmentInfo(levels, u"SegmentList");
    const SegmentInfo single = segmentInfo(levels, u"SegmentBase");
    if (tmpl.present) {
        // Defaults of 1, with a floor of 1 so the divisions below never divide by zero.
        const qint64 timescale =
            std::max<qint64>(1, tmpl.attrs.value(u"timescale"_s, u"1"_s).toLongLong());
        const qint64 startNumber = tmpl.attrs.value(u"startNumber"_s, u"1"_s).toLongLong();
        // The media time at the period's start; subtracting it puts a segment's time on the plan's
        // clock.
        const qint64 offset = tmpl.attrs.value(u"presentationTimeOffset"_s).toLongLong();
        bool ok = true;
        if (const QString init = tmpl.attrs.value(u"initialization"_s); !init.isEmpty()) {
            StreamPiece p = proto;
            p.kind = StreamPiece::Kind::Init;
            p.start = periodStart;
            // The init address is filled with the first number and a time of 0.
            p.url = base.resolved(QUrl(fillTemplate(init, id, startNumber, 0, bandwidth, &ok)));
            if (!ok) {
                plan.error = u"the manifest holds a segment template that is not valid"_s;
                return false;
            }
            if (!add(p))
                return false;
        }
        const QString media = tmpl.attrs.value(u"media"_s);
        if (media.isEmpty()) {
            plan.error = u"the manifest's segment template names no segments"_s;
            return false;
        }
        const auto segment = [&](qint64 number, qint64 time, qint64 length) {
            StreamPiece p = proto;
            p.url = base.resolved(QUrl(fillTemplate(media, id, number, time, bandwidth, &ok)));
            if (!ok) {
                plan.error = u"the manifest holds a segment template that is not valid"_s;
                return false;
            }
            // Example: timescale 90000, offset 0, time 180000 and periodStart 10 give start 12.
            // mediaTime stays 2 seconds.
            p.start = periodStart + double(time - offset) / double(timescale);
            p.duration = double(length) / double(timescale);
            p.mediaTime = double(time) / double(timescale);
            // Known by its time: a live window's numbers may start again from one fetch to
            // the next, and an ended stream's manifest may number them afresh.
            p.sequence = std::llround(p.start * 1000);
            return add(p);
        };
        if (tmpl.timeline) {
            // A first S without t starts at 0. Later S entries without t follow on from the end of
            // the one before.
            qint64 time = 0;
            qint64 number = startNumber;
            const QList<const Node *> ss = tmpl.timeline->all(u"S");
            // A live period's timeline repeats up to now.
            const double until = periodDuration > 0 ? periodDuration
                                 : edge.now >= 0    ? edge.now - periodStart
                                                    : -1;
            // The end in timeline units, or -1 when neither the period's length nor the clock is
            // known.
            const qint64 end =
                until > 0 ? offset + qint64(std::llround(until * double(timescale))) : -1;
            for (qsizetype i = 0; i < ss.size(); ++i) {
                const Node *s = ss[i];
                if (s->attrs.contains(u"t"_s))
                    time = s->attr(u"t"_s).toLongLong();
                const qint64 d = s->attr(u"d"_s).toLongLong();
                qint64 r = s->attr(u"r"_s).toLongLong();
                if (d <= 0) {
                    plan.error = u"the manifest's timeline holds a segment without a length"_s;
                    return false;
                }
                // A negative r repeats the entry up to a limit instead of a fixed count.
                if (r < 0) {
                    // Up to the next entry's time, or the period's end.
                    const qint64 until = i + 1 < ss.size() && ss[i + 1]->attrs.contains(u"t"_s)
                                             ? ss[i + 1]->attr(u"t"_s).toLongLong()
                                             : end;
                    if (until < 0) {
                        plan.error = u"the manifest's timeline repeats without an end"_s;
                        return false;
                    }
                    // A live one only as far as its segments are whole.
                    const bool byClock = periodDuration <= 0 && until == end;
                    // For time 0, d 2 and until 7: an end taken from the period rounds up to r 3
                    // (segments at 0, 2, 4, 6). An end taken from the clock rounds down to r 2, so
                    // the last segment ends at 6.
                    r = (until - time + (byClock ? 0 : d - 1)) / d - 1;
                }
                // Checked before the loop so a huge r cannot plan segments for a long time first.
                if (r > ManifestLimits::MaxSegments) {
                    plan.error = u"the manifest lists more than "_s +
                                 QString::number(ManifestLimits::MaxSegments) + u" segments"_s;
                    return false;
                }
                for (qint64 k = 0; k <= r; ++k) {
                    if (!segment(number++, time, d))
                        return false;
                    time += d;
                }
            }
        } else {
            // Without a timeline, every segment has this length. The count comes from the period's
            // length or, when live, the clock.
            const qint64 d = tmpl.attrs.value(u"duration"_s).toLongLong();
            if (d <= 0 || (periodDuration <= 0 && !plan.live)) {
                plan.error = u"the manifest's segment template gives no segment length"_s;
                return false;
            }
            const double seconds = double(d) / double(timescale);
            qint64 first = 0;
            // The 1e-6 keeps rounding noise from adding a segment: 60 s in 4 s segments gives 15,
            // and 61 s gives 16.
            qint64 count = qint64(std::ceil(periodDuration / seconds - 1e-6));
            if (plan.live) {
                // Counted by the clock: the segments whole by now, less one for a clock a
                // little ahead of the server's, back as far as the server keeps them (or
                // the newest alone when it does not say).
                if (edge.now < 0) {
                    plan.error = u"the live manifest gives no start time to count its "
                                 u"segments from"_s;
                    return false;
                }
                // Capped at one segment past the period's end, so a finished period in a live
                // window is not counted past its end.
                double into = edge.now - periodStart;
                if (periodDuration > 0 && into > periodDuration + seconds)
                    into = periodDuration + seconds;
                // For into 100 and 4 s segments: 25 whole, less one, gives 24 (0 to 23). Before
                // one whole segment this is negative, so no segment is planned.
                const qint64 whole = qint64(std::floor(into / seconds + 1e-6)) - 1;
                count = std::min(whole, periodDuration > 0 ? count : whole);
                // With a depth of 30: ceil(70 / 4) = 18, giving segments 18 to 23. Without a
                // depth, only segment 23.
                first = edge.depth >= 0
                            ? std::max<qint64>(0, qint64(std::ceil((into - edge.depth) / seconds)))
                            : count - 1;
                first = std::max<qint64>(0, first);
            }
            if (count - first > ManifestLimits::MaxSegments) {
                plan.error = u"the manifest lists more than "_s +
                             QString::number(ManifestLimits::MaxSegments) + u" segments"_s;
                return false;
            }
            for (qint64 k = first; k < count; ++k) {
                // The last segment of a bounded period is cut to the period's end. 61 s with d 4
                // gives 16 segments, and the last one's length is 61 - 60 = 1.
                const qint64 length =
                    k + 1 < count || periodDuration <= 0
                        ? d
                        : qint64(std::llround(periodDuration * double(timescale))) - k * d;
                if (!segment(startNumber + k, offset + k * d, std::max<qint64>(length, 1)))
                    return false;
            }
        }
        return true;
    }
    if (list.present) {
        const qint64 timescale =
            std::max<qint64>(1, list.attrs.value(u"timescale"_s, u"1"_s).toLongLong());
        // 0 when the list gives no duration. The lengths are then shared out evenly over the
        // period.
        const double seconds =
            double(list.attrs.value(u"duration"_s).toLongLong()) / double(timescale);
        if (list.initialization) {
            StreamPiece p = proto;
            p.kind = StreamPiece::Kind::Init;
            p.start = periodStart;
            p.url = base.resolved(QUrl(list.initialization->attr(u"sourceURL"_s)));
            if (const QString r = list.initialization->attr(u"range"_s);
                !r.isEmpty() && !rangeAttr(r, &p.offset, &p.length)) {
                plan.error = u"the manifest holds a byte range that is not valid"_s;
                return false;
            }
            if (!add(p))
                return false;
        }
        if (list.urls.isEmpty()) {
            plan.error = u"the manifest's segment list is empty"_s;
            return false;
        }
        double at = periodStart;
        for (qsizetype i = 0; i < list.urls.size(); ++i) {
            const Node *u = list.urls[i];
            StreamPiece p = proto;
            p.url = base.resolved(QUrl(u->attr(u"media"_s)));
            if (const QString r = u->attr(u"mediaRange"_s);
                !r.isEmpty() && !rangeAttr(r, &p.offset, &p.length)) {
                plan.error = u"the manifest holds a byte range that is not valid"_s;
                return false;
            }
            p.start = at;
            p.duration = seconds > 0 ? seconds : periodDuration / double(list.urls.size());
            // The last segment is stretched or cut to end with the period. A 10 s period with
            // three 4 s segments gives 4, 4 and 2.
            if (i + 1 == list.urls.size() && periodDuration > 0)
                p.duration = std::max(0.0, periodStart + periodDuration - at);
            at += p.duration;
            // Known by its start in milliseconds, as with the template segments.
            p.sequence = std::llround(p.start * 1000);
            if (!add(p))
                return false;
        }
        return true;
    }
    if (single.present) {
        // One file holds everything. The Index piece stands for its segment index (sidx) until
        // expandIndex replaces it with the segments it lists.
        StreamPiece index = proto;
        index.kind = StreamPiece::Kind::Index;
        index.url = base;
        index.start = periodStart;
        index.duration = periodDuration;
        if (!rangeAttr(single.attrs.value(u"indexRange"_s), &index.offset, &index.length)) {
            plan.error = u"the manifest's single-file representation gives no index range"_s;
            return false;
        }
        // The init piece is added before the index, so it comes first in the plan.
        StreamPiece init = proto;
        init.kind = StreamPiece::Kind::Init;
        init.url = base;
        init.start = periodStart;
        if (single.initialization && !single.initialization->attr(u"range"_s).isEmpty()) {
            if (!rangeAttr(single.initialization->attr(u"range"_s), &init.offset, &init.length)) {
                plan.error = u"the manifest holds a byte range that is not valid"_s;
                return false;
            }
        } else {
            init.length = index.offset; // the header ends where the index begins
        }
        return add(init) && add(index);
    }
    // A representation with nothing but its address: one file.
    StreamPiece p = proto;
    // The whole resource as one media piece, covering the period.
    p.url = base;
    p.start = periodStart;
    p.duration = periodDuration;
    return add(p);
}

// The representation a period offers for a track: the one of that id, else the best of its
// kind by bandwidth.
struct Pick {
    const Node *set = nullptr;
    const Node *rep = nullptr;
};

// byId is the first representation in document order with that id and the right kind. best is the
// one of that kind with the highest bandwidth; it keeps the first on ties and counts a missing
// bandwidth as 0. An empty id always gives best. With no match at all, both fields are null.
Pick pick(const Node *period, const QString &id, QStringView kind)
{
    Pick byId;
    Pick best;
    qint64 bestBandwidth = -1;
    for (const Node *set : period->all(u"AdaptationSet")) {
        for (const Node *rep : set->all(u"Representation")) {
            if (!id.isEmpty() && rep->attr(u"id"_s) == id && isKind(set, rep, kind) && !byId.rep)
                byId = {set, rep};
            const qint64 b = rep->attr(u"bandwidth"_s).toLongLong();
            if (isKind(set, rep, kind) && b > bestBandwidth) {
                best = {set, rep};
                bestBandwidth = b;
            }
        }
    }
    return byId.rep ? byId : best;
}

} // namespace

// From the earliest start to the latest end of the track's non-init pieces, Index pieces included,
// since they carry their period's span. 0 when the track has none.
double StreamPlan::trackDuration(int track) const
{
    double end = 0;
    double start = -1;
    for (const StreamPiece &p : pieces) {
        if (p.track != track || p.kind == StreamPiece::Kind::Init)
            continue;
        start = start < 0 ? p.start : std::min(start, p.start);
        end = std::max(end, p.start + p.duration);
    }
    return start < 0 ? 0 : end - start;
}

bool StreamPlan::hasIndex() const
{
    return std::any_of(pieces.cbegin(), pieces.cend(),
                       [](const StreamPiece &p) { return p.kind == StreamPiece::Kind::Index; });
}

// i must be an Index piece, and sidx the bytes of its range. The piece is replaced in place by one
// media piece per reference, so the plan's order is kept.
bool StreamPlan::expandIndex(qsizetype i, const QByteArray &sidx)
{
    const StreamPiece index = pieces.at(i);
    QString why;
    const QList<StreamPlanner::SidxRef> refs =
        StreamPlanner::parseSidx(sidx, index.offset + index.length, &why);
    if (refs.isEmpty()) {
        error = why.isEmpty() ? u"the stream's index lists no segments"_s : why;
        return false;
    }
    QList<StreamPiece> media;
    double at = index.start;
    for (qsizetype k = 0; k < refs.size(); ++k) {
        // Each segment keeps the index's track, run, address and key. Only the kind, range, timing
        // and number change.
        StreamPiece p = index;
        p.kind = StreamPiece::Kind::Media;
        p.offset = refs[k].offset;
        p.length = refs[k].length;
        p.start = at;
        p.duration = refs[k].duration;
        // Numbered by position in this file's index, from 0.
        p.sequence = k;
        at += p.duration;
        media.append(p);
    }
    pieces.remove(i);
    for (qsizetype k = 0; k < media.size(); ++k)
        pieces.insert(i + k, media[k]);
    double longest = 0;
    for (int t = 0; t < tracks; ++t)
        longest = std::max(longest, trackDuration(t));
    // Only a finished plan still without a duration takes it from the longest track.
    if (!live && duration <= 0)
        duration = longest;
    return true;
}

// Covers each piece's kind, track, address without query or fragment, byte range, and length to
// the millisecond. A change in a query string alone leaves it the same; a change in order or
// starts can still change it.
QByteArray StreamPlan::fingerprint() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const StreamPiece &p : pieces) {
        hash.addData(
            QByteArray(QByteArray::number(int(p.kind)) + ' ' + QByteArray::number(p.track) + ' ' +
                       p.url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded() + ' ' +
                       QByteArray::number(p.offset) + ' ' + QByteArray::number(p.length) + ' ' +
                       QByteArray::number(p.duration, 'f', 3) + '\n'));
    }
    return hash.result().toHex();
}

// The media playlist is track 0 and the optional audio playlist is track 1. The given bandwidth is
// recorded for track 0 only.
StreamPlan StreamPlanner::hls(const QByteArray &media, const QUrl &mediaUrl,
                              const QByteArray &audio, const QUrl &audioUrl, qint64 bandwidth)
{
    StreamPlan plan;
    plan.bandwidth[0] = bandwidth;
    planHls(plan, media, mediaUrl, 0);
    if (plan.ok() && !audio.isEmpty()) {
        plan.tracks = 2;
        planHls(plan, audio, audioUrl, 1);
    }
    // A plan with an error keeps its message and has no pieces.
    if (!plan.ok())
        plan.pieces.clear();
    return plan;
}

StreamPlan StreamPlanner::dash(const QByteArray &manifest, const QUrl &url, const QString &videoId,
                               const QString &audioId, const QDateTime &now)
{
    StreamPlan plan;
    QString error;
    const std::unique_ptr<Node> root = readTree(manifest, &error);
    const Node *mpd = root ? root->child(u"MPD") : nullptr;
    if (!mpd) {
        plan.error = error.isEmpty() ? u"the manifest is not a DASH manifest"_s : error;
        return plan;
    }
    // Only type "dynamic" counts as live.
    plan.live = mpd->attr(u"type"_s) == "dynamic"_L1;
    LiveEdge edge;
    if (plan.live) {
        const QDateTime origin =
            QDateTime::fromString(mpd->attr(u"availabilityStartTime"_s), Qt::ISODate);
        // Seconds from availabilityStartTime to the given time. It stays -1 when either one is
        // missing or unreadable.
        if (origin.isValid() && now.isValid())
            edge.now = double(origin.msecsTo(now)) / 1000.0;
        // Both stay -1 when absent. A refresh of -1 is filled in below.
        edge.depth = isoDuration(mpd->attr(u"timeShiftBufferDepth"_s));
        plan.refresh = isoDuration(mpd->attr(u"minimumUpdatePeriod"_s));
    }
    // -1 when the manifest gives no total length.
    const double total = isoDuration(mpd->attr(u"mediaPresentationDuration"_s));
    const QList<const Node *> periods = mpd->all(u"Period");
    if (periods.isEmpty()) {
        plan.error = u"the manifest has no period"_s;
        return plan;
    }
    const QUrl mpdBase = withBase(url, mpd);
    const QStringView kinds[2] = {u"video", u"audio"};
    const QString ids[2] = {videoId, audioId};
    // A kind the first period lacks is not wanted; one a later period lacks is a gap. A live
    // window's tracks are what any of its periods lists.
    bool wanted[2] = {!videoId.isEmpty(), !audioId.isEmpty()};
    // A kind is wanted only if its id is non-empty and a representation of that kind is found: in
    // the first period for a finished stream, or in any period when live.
    for (int k = 0; k < 2; ++k)
        wanted[k] = wanted[k] &&
                    std::any_of(periods.cbegin(), plan.live ? periods.cend() : periods.cbegin() + 1,
                                [&](const Node *p) { return pick(p, ids[k], kinds[k]).rep; });
    if (!wanted[0] && !wanted[1]) {
        plan.error = u"the manifest offers neither video nor audio"_s;
        return plan;
    }
    // With only audio wanted, it is the main track.
    int trackOf[2] = {0, wanted[0] ? 1 : 0};
    // Video goes to track 0 and audio to track 1 when both are wanted; otherwise the one wanted
    // kind is track 0.
    plan.tracks = wanted[0] && wanted[1] ? 2 : 1;
    double start = 0;
    for (qsizetype i = 0; i < periods.size(); ++i) {
        const Node *period = periods[i];
        // Periods without a start follow on from the previous period's end.
        if (const double s = isoDuration(period->attr(u"start"_s)); s >= 0)
            start = s;
        // The period's length comes from its duration, else the next period's start, else the
        // total minus its start. It is -1 when none of these is known.
        double length = isoDuration(period->attr(u"duration"_s));
        if (length < 0 && i + 1 < periods.size()) {
            if (const double next = isoDuration(periods[i + 1]->attr(u"start"_s)); next >= 0)
                length = next - start;
        }
        if (length < 0 && total >= 0)
            length = total - start;
        const QUrl periodBase = withBase(mpdBase, period);
        for (int k = 0; k < 2; ++k) {
            if (!wanted[k])
                continue;
            const Pick chosen = pick(period, ids[k], kinds[k]);
            // A live period may list one kind before the other has a segment (or never, an
            // advert without sound): the recording goes on around it.
            if (!chosen.rep && plan.live)
                continue;
            if (!chosen.rep) {
                plan.error = u"a period of the manifest has no "_s + kinds[k].toString() +
                             u" to go on with"_s;
                return plan;
            }
            // The address is built up from the MPD's BaseURL, then the period's, the set's and the
            // representation's, each resolved against the one before.
            const QUrl base = withBase(withBase(periodBase, chosen.set), chosen.rep);
            // Each period is its own run, numbered by its position, so a track's timestamps may
            // break at every period.
            if (!planRepresentation(plan, {period, chosen.set, chosen.rep}, chosen.rep, base,
                                    trackOf[k], int(i), start, length, edge)) {
                plan.pieces.clear();
                return plan;
            }
        }
        // A period of unknown length leaves start where it is for the next period.
        if (length > 0)
            start += length;
    }
    // Finished: the total, else the sum of the period lengths. Live: 0. Any result of 0 or less is
    // then replaced by the longest track.
    plan.duration = total > 0 && !plan.live ? total : plan.live ? 0 : start;
    if (plan.duration <= 0)
        for (int t = 0; t < plan.tracks; ++t)
            plan.duration = std::max(plan.duration, plan.trackDuration(t));
    if (plan.live && plan.refresh <= 0) {
        // No update period given: the manifest is asked again about twice a segment.
        for (const StreamPiece &p : std::as_const(plan.pieces))
            plan.refresh = std::max(plan.refresh, p.duration / 2);
    }
    return plan;
}

// box holds the bytes of a DASH index range, and boxEnd is the file offset just past its last
// byte. Returns one reference per media segment, or an empty list with *error set.
QList<StreamPlanner::SidxRef> StreamPlanner::parseSidx(const QByteArray &box, qint64 boxEnd,
                                                       QString *error)
{
    QList<SidxRef> out;
    // Reads a big-endian 32-bit value. Callers check the bounds before reading.
    const auto u32 = [&box](qsizetype at) {
        return (quint32(quint8(box[at])) << 24) | (quint32(quint8(box[at + 1])) << 16) |
               (quint32(quint8(box[at + 2])) << 8) | quint32(quint8(box[at + 3]));
    };
    const auto bad = [&](const QString &why) {
        *error = u"the stream's index cannot be read: "_s + why;
        return QList<SidxRef>{};
    };
    // The index range may begin with other boxes (styp, free) before the sidx.
    qsizetype at = 0;
    // Boxes before the sidx are skipped by their 32-bit sizes. A size under 8 is refused, so the
    // loop always moves forward.
    while (at + 8 <= box.size() && box.mid(at + 4, 4) != "sidx") {
        const quint32 size = u32(at);
        if (size < 8)
            return bad(u"a box has no length"_s);
        at += size;
    }
    if (at + 8 > box.size())
        return bad(u"it holds no sidx box"_s);
    const quint32 size = u32(at);
    // 32 bytes is the smallest sidx with a version 0 header and its reference count.
    if (size < 32 || at + size > box.size())
        return bad(u"the sidx box is cut short"_s);
    // After the 8-byte box header come one version byte and three flag bytes.
    const int version = quint8(box[at + 8]);
    qsizetype p = at + 12;
    p += 4; // reference ID
    const quint32 timescale = u32(p);
    p += 4;
    qint64 firstOffset = 0;
    // Version 0 gives the earliest presentation time and first offset in 32 bits each, and other
    // versions in 64 bits. Only the first offset is kept.
    if (version == 0) {
        p += 4;
        firstOffset = u32(p);
        p += 4;
    } else {
        p += 8;
        firstOffset = (qint64(u32(p)) << 32) | u32(p + 4);
        p += 8;
    }
    // Skips 2 reserved bytes; the reference count follows.
    p += 2;
    if (p + 2 > at + size)
        return bad(u"the sidx box is cut short"_s);
    const int count = (quint8(box[p]) << 8) | quint8(box[p + 1]);
    p += 2;
    // Each reference is 12 bytes: type and size, duration, and SAP fields. All of them must lie
    // inside the box.
    if (timescale == 0 || p + qsizetype(count) * 12 > at + qsizetype(size))
        return bad(u"the sidx box is cut short"_s);
    // Offsets count from the first byte after the sidx box, wherever the range began.
    qint64 offset = boxEnd - (box.size() - (at + size)) + firstOffset;
    // Example: if the range ends at file offset 1600 and 100 bytes follow the sidx in the buffer,
    // the sidx ends at 1500. The first segment then starts at 1500 plus the first offset, and each
    // later one right after the one before.
    for (int i = 0; i < count; ++i, p += 12) {
        const quint32 ref = u32(p);
        // A set top bit marks a reference to another sidx rather than to media. Such an index is
        // refused.
        if (ref & 0x80000000u)
            return bad(u"it points at other indexes"_s);
        SidxRef r;
        r.offset = offset;
        // The low 31 bits are the segment's size in bytes, and the next word is its duration in
        // timescale units.
        r.length = ref & 0x7fffffffu;
        r.duration = double(u32(p + 4)) / double(timescale);
        offset += r.length;
        out.append(r);
    }
    return out;
}
