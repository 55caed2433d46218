/*
 * Turns the program's argument list into CliOptions and builds its help text, both driven by one
 * static table of OptionRow. parseCommandLine finds each argument's row by exact long name,
 * unambiguous long prefix or short letter, then calls the row's apply, which checks the value and
 * stores it into the CliOptions being built. Every apply returns an empty string on success or an
 * error text, and the first error ends parsing. helpText walks the same rows in table order, so a
 * row's position sets both its place in the help and the order of an ambiguity list.
 * siteFromOption, formatFromOption and proxyFromOption turn values into keys for the setters.
 */
#include "options.h"

#include "requestrun.h"
#include "savebounds.h"
#include "sitecatalogue.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Joins the catalogue's site names in catalogue order, for the message that refuses an unknown
// site.
QString siteNames()
{
    QStringList names;
    for (const SiteRow &row : SiteCatalogue::sites())
        names.append(row.name);
    return names.join(u", "_s);
}

// toInt fails on text such as "1.5" or "2m", so only whole seconds from 1 to
// RequestRun::MaxTimeoutSeconds are stored; anything else leaves timeoutSeconds unchanged and
// returns the error.
QString setTimeout(CliOptions &o, const QString &value)
{
    bool ok = false;
    const int seconds = value.toInt(&ok);
    if (!ok || seconds < 1 || seconds > RequestRun::MaxTimeoutSeconds)
        return u"invalid timeout '"_s + value + u"': give a whole number of seconds from 1 to "_s +
               QString::number(RequestRun::MaxTimeoutSeconds);
    o.timeoutSeconds = seconds;
    return {};
}

// Accepts 1 to 16 segments fetched at once, stored in the save policy rather than directly in
// CliOptions.
QString setConcurrent(CliOptions &o, const QString &value)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < 1 || n > 16)
        return u"invalid number of fragments '"_s + value +
               u"': give a whole number from 1 to 16"_s;
    o.save.concurrentFragments = n;
    return {};
}

// Caps a live recording at 86400 seconds; 0, negatives and non-numbers are refused.
QString setLiveDuration(CliOptions &o, const QString &value)
{
    bool ok = false;
    const int seconds = value.toInt(&ok);
    // A day is longer than any one recording is meant to run unattended.
    if (!ok || seconds < 1 || seconds > 24 * 3600)
        return u"invalid live duration '"_s + value +
               u"': give a whole number of seconds from 1 to 86400"_s;
    o.save.liveSeconds = seconds;
    return {};
}

// siteFromOption returns 0 for a value naming no site; o.site is overwritten with that 0 before
// the error is returned, but the error stops parsing anyway.
QString setSite(CliOptions &o, const QString &value)
{
    o.site = siteFromOption(value);
    if (o.site == 0)
        return u"unknown site '"_s + value + u"': give 1-"_s +
               QString::number(SiteCatalogue::sites().size()) + u" or one of "_s + siteNames();
    return {};
}

// Negative means the value named no format; the message lists the four extensions the option
// accepts.
QString setFormat(CliOptions &o, const QString &value)
{
    o.format = formatFromOption(value);
    if (o.format < 0)
        return u"unknown format '"_s + value + u"': give flv, avi, wmv or mp4"_s;
    return {};
}

// An empty optional means the text did not parse as a usable proxy; o.proxy then stays empty.
QString setProxy(CliOptions &o, const QString &value)
{
    o.proxy = proxyFromOption(value);
    if (!o.proxy)
        return u"invalid proxy '"_s + value +
               u"': give http://HOST:PORT, socks5://HOST:PORT or HOST:PORT"_s;
    return {};
}

// Number is treated as "not chosen yet": repeating the same option is accepted, while -w followed
// by --force-overwrite, in either order, is refused.
QString setExisting(CliOptions &o, SavePolicy::Existing policy)
{
    if (o.save.existing != SavePolicy::Existing::Number && o.save.existing != policy)
        return u"--skip-existing and --force-overwrite exclude each other"_s;
    o.save.existing = policy;
    return {};
}

// Beside counts as the unchosen state, so --no-subs twice is fine but --no-subs with --embed-subs
// in any order is refused.
QString setSubtitles(CliOptions &o, KeepOptions::Subtitles subtitles)
{
    using S = KeepOptions::Subtitles;
    if (o.keep.subtitles != S::Beside && o.keep.subtitles != subtitles)
        return u"--no-subs and --embed-subs exclude each other"_s;
    o.keep.subtitles = subtitles;
    return {};
}

// Splits on commas, dropping empty parts, and trims each one; "en, pt-BR" gives "en" and "pt-BR".
// "all" matches the tag pattern and is stored like any tag. ",," leaves the list empty and is
// refused, and any earlier list is kept only on success.
QString setSubLangs(CliOptions &o, const QString &value)
{
    QStringList languages;
    for (const QString &part : value.split(u',', Qt::SkipEmptyParts)) {
        const QString language = part.trimmed();
        // Compiled once, on first use: letters 1-8 long, then any number of "-" or "_" groups of
        // 1-8 letters or digits.
        static const QRegularExpression tag(u"^[A-Za-z]{1,8}([-_][A-Za-z0-9]{1,8})*$"_s);
        if (!tag.match(language).hasMatch())
            return u"invalid subtitle language '"_s + language +
                   u"': give language tags such as en,pt-BR, or all"_s;
        languages.append(language);
    }
    if (languages.isEmpty())
        return u"no subtitle language given: give language tags such as en,pt-BR, or all"_s;
    o.keep.languages = languages;
    return {};
}

// An option that only sets one field of the options.
template <typename T>
std::function<QString(CliOptions &, const QString &)> setter(T CliOptions::*field, T value)
{
    // Captures the member pointer and the fixed value and ignores the option's argument, so it
    // serves only options that take no value.
    return [field, value](CliOptions &o, const QString &) {
        o.*field = value;
        return QString();
    };
}

// "  -o, " is six characters, so a long-only row gets six spaces to keep its "--" in the same
// column; for example "  -o, --output=DIR".
QString usageLine(const OptionRow &spec)
{
    QString line = spec.shortName.isNull() ? u"      "_s : u"  -"_s + spec.shortName + u", "_s;
    line += u"--"_s + spec.longName;
    if (!spec.valueName.isEmpty())
        line += u'=' + spec.valueName;
    return line;
}

// Words wrapped to the width of a terminal, every line after the first indented.
QString wrapped(const QString &text, qsizetype indent, qsizetype width)
{
    QString out;
    qsizetype column = indent;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (column > indent && column + 1 + word.size() > width) {
            out += u'\n' + QString(indent, u' ');
            column = indent;
        } else if (column > indent) {
            out += u' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

} // namespace

// A numeric value is accepted only when the catalogue knows that key, with no name matching tried;
// otherwise the value is lowercased and compared with each row's name as stored, the first match
// winning.
int siteFromOption(const QString &value)
{
    bool isNumber = false;
    const int key = value.toInt(&isNumber);
    if (isNumber)
        return SiteCatalogue::site(key) ? key : 0;
    for (const SiteRow &row : SiteCatalogue::sites())
        if (row.name == value.toLower())
            return row.key;
    return 0;
}

// Strips one leading "*." or "." after lowercasing, so "*.MP4", ".mp4" and "mp4" all become "mp4",
// then returns the index of the first format whose extension equals it.
int formatFromOption(const QString &value)
{
    QString name = value.toLower();
    if (name.startsWith(u"*."_s))
        name.remove(0, 2);
    else if (name.startsWith(u'.'))
        name.remove(0, 1);
    for (int i = 0; i < FormatCount; ++i)
        if (formatExtension(i) == name)
            return i;
    return -1;
}

std::optional<QNetworkProxy> proxyFromOption(const QString &value)
{
    // A bare HOST:PORT is an HTTP proxy, as curl and wget take it.
    const QUrl url(value.contains(u"://"_s) ? value : u"http://"_s + value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::NoProxy;
    if (scheme == u"http")
        type = QNetworkProxy::HttpProxy;
    else if (scheme == u"socks5" || scheme == u"socks5h")
        type = QNetworkProxy::Socks5Proxy;
    const QString rest = url.path();
    if (type == QNetworkProxy::NoProxy || !url.isValid() || url.host().isEmpty() ||
        url.port() <= 0 || (!rest.isEmpty() && rest != u"/") || url.hasQuery())
        return std::nullopt;
    return QNetworkProxy(type, url.host(), quint16(url.port()), url.userName(), url.password());
}

// Built once, on first call, and shared by parsing and help; the returned reference stays valid
// for the program's life.
const QList<OptionRow> &optionTable()
{
    using E = SavePolicy::Existing;
    using V = CliOptions::Verbosity;
    static const QList<OptionRow> table = {
        {u'o', u"output"_s, u"DIR"_s,
         u"save into DIR, which is created with its parents when missing (default: your "
         "download folder)"_s,
         [](CliOptions &o, const QString &v) {
             // An empty output means the download folder in CliOptions, so an explicit empty name
             // is refused instead of silently meaning that.
             if (v.isEmpty())
                 return u"the output folder is an empty name"_s;
             o.output = v;
             return QString();
         }},
        {u's', u"site"_s, u"SITE"_s,
         u"the site of the addresses, 1-6 or its name (see Sites below); by default each "
         "address's own"_s,
         setSite},
        {u'f', u"format"_s, u"FORMAT"_s,
         u"flv, avi, wmv or mp4, among the site's formats (default: the site's first)"_s,
         setFormat},
        {u't', u"timeout"_s, u"SECONDS"_s,
         u"how long to wait for a video to start, and for a stalled transfer (default: 120)"_s,
         setTimeout},
        {u'x', u"proxy"_s, u"PROXY"_s,
         u"send all traffic through PROXY: http://HOST:PORT, socks5://HOST:PORT, or HOST:PORT "
         "for an HTTP proxy"_s,
         setProxy},
        {u'N', u"concurrent-fragments"_s, u"N"_s,
         u"fetch N segments of a stream at once, 1-16 (default: 4)"_s, setConcurrent},
        {{},
         u"live-duration"_s,
         u"SECONDS"_s,
         u"stop recording a live stream after SECONDS and keep what was recorded (default: "
         "until the stream ends or Ctrl-C)"_s,
         setLiveDuration},
        {u'a', u"batch-file"_s, u"FILE"_s,
         u"read addresses from FILE, one a line, after those given as arguments; lines "
         "beginning with # are comments; - reads standard input"_s,
         [](CliOptions &o, const QString &v) {
             // Not checked or read here; a repeated -a keeps only the last file.
             o.batchFile = v;
             return QString();
         }},
        {u'w',
         u"skip-existing"_s,
         {},
         u"skip a video whose file is there already (\"already saved: PATH\")"_s,
         [](CliOptions &o, const QString &) { return setExisting(o, E::Skip); }},
        {{},
         u"force-overwrite"_s,
         {},
         u"replace a video's existing file, once the new one is complete"_s,
         [](CliOptions &o, const QString &) { return setExisting(o, E::Overwrite); }},
        {{},
         u"no-continue"_s,
         {},
         u"start every video over, instead of continuing a partial file (.part)"_s,
         [](CliOptions &o, const QString &) {
             o.save.resume = false;
             return QString();
         }},
        {{},
         u"max-filesize"_s,
         u"SIZE"_s,
         u"save no file larger than SIZE, such as 50M or 1.5G (binary units: k, M, G, T): "
         "a larger one is not started, or stopped and removed"_s,
         [](CliOptions &o, const QString &v) -> QString {
             // parseSize gives a negative value for text it cannot read; the negative is stored,
             // but the returned error stops parsing before it is used.
             o.save.maxFileSize = SaveBounds::parseSize(v);
             if (o.save.maxFileSize < 0)
                 return u"invalid size '"_s + v +
                        u"': give bytes, or a number with k, M, G "
                        "or T, such as 50M or 1.5G"_s;
             return QString();
         }},
        {{},
         u"no-subs"_s,
         {},
         u"keep no subtitles with the video"_s,
         [](CliOptions &o, const QString &) {
             return setSubtitles(o, KeepOptions::Subtitles::None);
         }},
        {{},
         u"sub-langs"_s,
         u"LANGS"_s,
         u"keep the subtitles in these languages only, a comma list such as en,pt-BR (en "
         "also takes en-GB); all, the default, keeps every one"_s,
         setSubLangs},
        {{},
         u"embed-subs"_s,
         {},
         u"put the subtitles inside the file (MP4 as mov_text, MKV and WebM as WebVTT) "
         "instead of beside it as Title.LANG.vtt"_s,
         [](CliOptions &o, const QString &) {
             return setSubtitles(o, KeepOptions::Subtitles::Embedded);
         }},
        {{},
         u"no-embed-metadata"_s,
         {},
         u"write no tags into the file (by default: the page's title, address and "
         "description, and the date)"_s,
         [](CliOptions &o, const QString &) {
             o.keep.metadata = false;
             return QString();
         }},
        {{},
         u"no-embed-thumbnail"_s,
         {},
         u"put no cover picture into the file (by default: the page's og:image or poster)"_s,
         [](CliOptions &o, const QString &) {
             o.keep.thumbnail = false;
             return QString();
         }},
        {u'q', u"quiet"_s, {}, u"print errors only"_s, setter(&CliOptions::verbosity, V::Quiet)},
        {u'v',
         u"verbose"_s,
         {},
         u"print each step, and the web engine's own messages"_s,
         setter(&CliOptions::verbosity, V::Verbose)},
        {{},
         u"newline"_s,
         {},
         u"print progress as plain lines, also on a terminal"_s,
         setter(&CliOptions::newline, true)},
        {{},
         u"print-json"_s,
         {},
         u"print one JSON object a video on standard output, instead of the saved file's "
         "path"_s,
         setter(&CliOptions::printJson, true)},
        {u'h', u"help"_s, {}, u"display this help and exit"_s, setter(&CliOptions::help, true)},
        {u'V',
         u"version"_s,
         {},
         u"output version information and exit"_s,
         setter(&CliOptions::version, true)},
    };
    return table;
}

// Arguments are read left to right into one CliOptions, so for a repeated value option the last
// one wins.
ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    ParsedCommandLine parsed;
    CliOptions &o = parsed.options;
    const QList<OptionRow> &table = optionTable();
    // Set by "--": every later argument, even one starting with a dash, is an address.
    bool onlyAddresses = false;

    // Applies one option; a value is taken from the argument itself or from the next one.
    auto apply = [&](const OptionRow &spec, std::optional<QString> value, qsizetype &i,
                     const QString &shownName) -> bool {
        // A value option with no attached value takes the next argument whatever it is: "-o -q"
        // makes "-q" the folder. The ++i consumes it so the outer loop skips it. shownName picks
        // the getopt message form, long or short.
        if (!spec.valueName.isEmpty() && !value) {
            if (i + 1 >= arguments.size()) {
                if (spec.longName == shownName)
                    parsed.error = u"option '--"_s + shownName + u"' requires an argument"_s;
                else
                    parsed.error = u"option requires an argument -- '"_s + shownName + u'\'';
                return false;
            }
            value = arguments.at(++i);
        }
        // An option that takes no value gets an empty string, which its apply ignores.
        parsed.error = spec.apply(o, value.value_or(QString()));
        return parsed.error.isEmpty();
    };

    // Stops as soon as --help or --version is applied, so later arguments, even invalid ones, are
    // never checked.
    for (qsizetype i = 0; i < arguments.size() && !o.help && !o.version; ++i) {
        const QString &arg = arguments.at(i);
        // A lone "-" is an address, not an option.
        if (onlyAddresses || arg == u"-" || !arg.startsWith(u'-')) {
            o.addresses.append(arg);
        } else if (arg == u"--") {
            onlyAddresses = true;
        } else if (arg.startsWith(u"--")) {
            const qsizetype eq = arg.indexOf(u'=');
            // For "--output=DIR", eq is 8 and name is "output"; with no "=", mid takes the rest.
            const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
            QList<const OptionRow *> matches;
            // An exact name wins at once even when it also prefixes other rows; otherwise every
            // row the name prefixes is collected, so "--no" matches four rows and is ambiguous
            // while "--emb" picks embed-subs. An empty name, as in "--=x", matches nothing.
            for (const OptionRow &spec : table) {
                if (spec.longName == name) {
                    matches = {&spec};
                    break;
                }
                if (!name.isEmpty() && spec.longName.startsWith(name))
                    matches.append(&spec);
            }
            if (matches.isEmpty()) {
                parsed.error = u"unrecognized option '--"_s + name + u'\'';
                return parsed;
            }
            if (matches.size() > 1) {
                parsed.error = u"option '--"_s + name + u"' is ambiguous; possibilities:"_s;
                for (const OptionRow *spec : matches)
                    parsed.error += u" '--"_s + spec->longName + u'\'';
                return parsed;
            }
            const OptionRow &spec = *matches.first();
            std::optional<QString> value;
            if (eq >= 0) {
                // A flag given as "--quiet=1" is refused rather than having its value ignored.
                if (spec.valueName.isEmpty()) {
                    parsed.error =
                        u"option '--"_s + spec.longName + u"' doesn't allow an argument"_s;
                    return parsed;
                }
                value = arg.mid(eq + 1);
            }
            if (!apply(spec, value, i, spec.longName))
                return parsed;
        } else {
            // A cluster of short options; one that takes a value takes the rest of it.
            for (qsizetype j = 1; j < arg.size(); ++j) {
                // "-qw" applies q then w; "-ohome" gives o the value "home"; "-wo dir" applies w,
                // then o takes "dir" from the next argument.
                const QChar c = arg.at(j);
                const auto spec = std::find_if(table.begin(), table.end(), [c](const OptionRow &s) {
                    return s.shortName == c;
                });
                if (spec == table.end()) {
                    parsed.error = u"invalid option -- '"_s + c + u'\'';
                    return parsed;
                }
                std::optional<QString> value;
                if (!spec->valueName.isEmpty() && j + 1 < arg.size())
                    value = arg.mid(j + 1);
                if (!apply(*spec, value, i, QString(c)))
                    return parsed;
                // A value option has used the rest of the cluster or the next argument, so the
                // cluster ends here; help and version end it as well.
                if (!spec->valueName.isEmpty() || o.help || o.version)
                    break;
            }
        }
    }
    return parsed;
}

// Options in table order, each help wrapped at 79 columns from column 28, then the site list and
// fixed notes.
QString helpText()
{
    constexpr qsizetype HelpColumn = 28;
    constexpr qsizetype Width = 79;
    QString text =
        u"Usage: reelcatch-get [OPTION]... URL...\n"
        "Save the videos of watch pages on YouTube, Google Video, Break, Putfile or "
        "Dailymotion,\n"
        "or the video any other web page plays (HTML5 video, HLS and DASH streams).\n"
        "Each address is loaded in a hidden web engine, one after the other, and its video is\n"
        "saved into a file named after the page's title.  The saved file's path is printed\n"
        "on standard output; progress and messages go to standard error.\n\n"
        "Options:\n"_s;
    for (const OptionRow &spec : optionTable()) {
        QString line = usageLine(spec);
        // The two spaces keep a gap before the help column: "  -N, --concurrent-fragments=N" is 30
        // characters, past 26, so its help starts on the next line at column 28, while "  -o,
        // --output=DIR" is padded out to 28.
        if (line.size() + 2 > HelpColumn)
            line += u'\n' + QString(HelpColumn, u' ');
        else
            line = line.leftJustified(HelpColumn);
        text += line + wrapped(spec.help, HelpColumn, Width) + u'\n';
    }
    text += u"\nSites:\n"_s;
    // Each row shows its key and its name padded to 13; an any-page row gets fixed wording instead
    // of its AddressToken.
    for (const SiteRow &row : SiteCatalogue::sites())
        text += u"  "_s + QString::number(row.key) + u"  "_s + row.name.leftJustified(13) +
                (row.anyPage ? u"any http or https address: the video the page plays"_s
                             : u"addresses with "_s + row.AddressToken) +
                u'\n';
    text += u"Without --site, an address belongs to the first site whose part it holds, or\n"
            "else to any.\n\n"
            "Streams (HLS and DASH) are fetched segment by segment, several at once, and joined\n"
            "into one file without re-encoding.  A stream stopped by Ctrl-C, a signal or a lost\n"
            "connection keeps its .part and a record of the segments done (.part.segments); the\n"
            "same address later continues it and fetches only what is missing.  A live stream\n"
            "is recorded from the oldest segment the server lists until it ends, Ctrl-C or\n"
            "--live-duration; what was recorded is kept under the file's name, and so it is\n"
            "when the server stops answering, with a warning that says so.\n\n"
            "An Any-site video keeps what its page offers: its subtitles beside it as\n"
            "Title.LANG.vtt, and the page's title, address, description and picture inside\n"
            "it.  One that cannot be fetched is a warning; the video is kept all the same.\n"
            "No address on this machine or its network is fetched for a page from elsewhere,\n"
            "and a save stops before the disk has less than 64 MiB and 1 % of it free.\n\n"
            "Exit status:\n"
            "  0  every video saved, or already saved\n"
            "  2  usage error, or an address refused\n"
            "  3  the page raised an alert (such as: no video found)\n"
            "  4  timed out, or no video found on the page in time\n"
            "  5  the download failed\n"
            "With several addresses, the status is that of the first one that failed.\n\n"
            "Environment:\n"
            "  REELCATCH_VERBOSE  when set and not empty, as --verbose\n\n"
            "Examples:\n"
            "  reelcatch-get -o ~/Videos URL   save one video into ~/Videos\n"
            "  reelcatch-get -w -a list.txt    save the video of each address in list.txt,\n"
            "                                  skipping those already saved\n"_s;
    return text;
}
