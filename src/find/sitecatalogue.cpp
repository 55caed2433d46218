/*
 * Builds one table of site rows and one list of extraction scripts, each made once on first use
 * and kept in function-local statics. Every lookup returns a pointer into those lists, which stays
 * valid for the rest of the program, or null. `script()` chooses a row's single script if it names
 * one; otherwise it uses the script named for the chosen format. Scripts are read from Qt
 * resources and turned into one-line "javascript:" addresses.
 */
#include "sitecatalogue.h"

#include <QFile>

using namespace Qt::StringLiterals;

// Takes its result from formatExtension, so an index outside 0..3 gives an empty caption: 3 gives
// "*.mp4", and 7 gives "".
QString formatCaption(int index)
{
    const QString ext = formatExtension(index);
    return ext.isEmpty() ? QString() : u"*."_s + ext;
}

QString formatExtension(int index)
{
    static const char *const exts[FormatCount] = {"flv", "avi", "wmv", "mp4"};
    return index >= 0 && index < FormatCount ? QString::fromLatin1(exts[index]) : QString();
}

namespace {

// The script files are kept readable, one statement a line; the browser gets them as
// one line, the way an address is typed.
QString loadScript(const QString &name)
{
    // If the resource cannot be opened, the script's address is empty.
    QFile file(u":/scripts/"_s + name + u".js"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList parts;
    // Each line is trimmed, blank lines are dropped, and the rest are joined with single spaces. A
    // script file therefore cannot depend on line breaks; for example, a `//` comment would
    // swallow everything after it.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            parts.append(text);
    }
    return u"javascript:"_s + parts.join(u' ');
}

QList<ExtractionScript> loadScripts()
{
    // Each pair is a name and an extension. The names used in the site rows must match these
    // exactly, or scriptByName finds nothing for that row.
    const std::pair<const char *, const char *> table[] = {
        {"txtYouTubeFlv", "flv"}, {"txtGoogleFlv", "flv"}, {"txtGoogleAvi", "avi"},
        {"txtGoogleMP4", "mp4"},  {"txtBreakWmv", "wmv"},  {"txtPutFile", "flv"},
        {"txtDailyFlv", "flv"},
    };
    QList<ExtractionScript> out;
    for (const auto &[name, ext] : table) {
        const QString n = QString::fromLatin1(name);
        out.append({n, QString::fromLatin1(ext), loadScript(n)});
    }
    return out;
}

SiteRow row(int key, const char *caption, const char *name, const char *host, const char *token,
            const char *pattern, const char *prefix, const char *suffix,
            std::array<bool, FormatCount> formats, int chosen, const char *script)
{
    return {key,
            QString::fromLatin1(caption),
            QString::fromLatin1(name),
            QString::fromLatin1(host),
            QString::fromLatin1(token),
            QString::fromLatin1(pattern),
            QString::fromLatin1(prefix),
            QString::fromLatin1(suffix),
            formats,
            chosen,
            QString::fromLatin1(script),
            {}};
}

// Google Video offers a script per format; "*.wmv" has none.
SiteRow googleRow()
{
    SiteRow r = row(2, "Google", "google", "video.google.com", "video.google.com/",
                    "video.google.com/videoplay?", "http://video.google.com/videosearch?q=", "",
                    {true, true, false, true}, FormatFlv, "");
    // Index 2 (wmv) has an empty name, and every loaded script has a non-empty name, so that
    // format gets no script.
    r.formatScripts = {u"txtGoogleFlv"_s, u"txtGoogleAvi"_s, QString(), u"txtGoogleMP4"_s};
    return r;
}

SiteRow anyPageRow(int key, const char *caption, const char *name)
{
    SiteRow r =
        row(key, caption, name, "", "", "", "", "", {false, false, false, true}, FormatMp4, "");
    r.anyPage = true;
    return r;
}

} // namespace

namespace SiteCatalogue {

const QList<SiteRow> &sites()
{
    // Each row's key is its position plus one, and site() depends on that. A new row must keep the
    // keys in order with no gaps.
    static const QList<SiteRow> rows = {
        row(1, "YouTube", "youtube", "www.youtube.com", "youtube.com/",
            "youtube.com/watch?v=", "http://www.youtube.com/results?search_query=", "",
            {true, false, false, false}, FormatFlv, "txtYouTubeFlv"),
        googleRow(),
        row(3, "Break", "break", "www.break.com", "break.com/", "break.com/index/",
            "http://my.break.com/Media/Search.aspx?m=videos&p=all&s=", "",
            {false, false, true, false}, FormatWmv, "txtBreakWmv"),
        row(4, "Putfile", "putfile", "www.putfile.com", "media.putfile.com/", "media.putfile.com/",
            "http://www.putfile.com/search.php?txtKeywords=", "& type=v",
            {true, false, false, false}, FormatFlv, "txtPutFile"),
        row(5, "Dailymotion", "dailymotion", "www.dailymotion.com", "dailymotion.com/video/",
            "dailymotion.com/video/", "http://www.dailymotion.com/visited/search/", "/1",
            {true, false, false, false}, FormatFlv, "txtDailyFlv"),
        anyPageRow(6, "Any site", "any"),
    };
    return rows;
}

const SiteRow *site(int key)
{
    // For example, key 6 gives rows[5], while 0 or 7 gives null.
    return key >= 1 && key <= sites().size() ? &sites()[key - 1] : nullptr;
}

const QList<ExtractionScript> &scripts()
{
    static const QList<ExtractionScript> all = loadScripts();
    return all;
}

const ExtractionScript *scriptByName(const QString &name)
{
    for (const ExtractionScript &s : scripts())
        if (s.name == name)
            return &s;
    return nullptr;
}

const ExtractionScript *scriptByAddress(const QString &address)
{
    for (const ExtractionScript &s : scripts())
        if (s.address == address)
            return &s;
    return nullptr;
}

const ExtractionScript *script(int key, int formatIndex)
{
    const SiteRow *r = site(key);
    if (!r)
        return nullptr;
    // A row's own script is used whatever the format, even -1: key 1 always gives txtYouTubeFlv.
    // For key 2 with format 2, the per-format name is empty, so the result is null.
    if (!r->script.isEmpty())
        return scriptByName(r->script);
    return formatIndex >= 0 && formatIndex < FormatCount
               ? scriptByName(r->formatScripts[size_t(formatIndex)])
               : nullptr;
}

int siteForAddress(const QString &lowerCasedAddress)
{
    // Rows are checked in key order and the first match wins; rows with an empty token are
    // skipped. For example, "youtube.com/watch?v=x" gives 1, and an address that matches nothing
    // gives 0.
    for (const SiteRow &r : sites())
        if (!r.AddressToken.isEmpty() && lowerCasedAddress.contains(r.AddressToken))
            return r.key;
    return 0;
}

int anyPageSite()
{
    // With the rows above, this returns 6.
    for (const SiteRow &r : sites())
        if (r.anyPage)
            return r.key;
    return 0;
}

} // namespace SiteCatalogue
