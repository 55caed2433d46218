// reelcatch-get's command line, batch files and progress text, without starting it.
#include "jobs.h"
#include "options.h"
#include "progress.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Calls the parsing and formatting functions directly, with no process started. Each data
// function's rows feed the test of the same name.
class TestCliOptions final : public QObject {
    Q_OBJECT
private slots:
    void parses_data();
    void parses();
    void refuses_data();
    void refuses();
    void proxies_data();
    void proxies();
    void batchFileText();
    void progressText_data();
    void progressText();
    void streamProgressText_data();
    void streamProgressText();
};

namespace {

// The options that a row sets, in a form a table can compare.
QString summary(const CliOptions &o)
{
    // Lists only fields that differ from their defaults, in a fixed order, so a row's expected
    // string names just what its arguments changed. The defaults are site 0, format -1, timeout
    // 120 s and 4 concurrent fragments.
    QStringList parts;
    if (!o.addresses.isEmpty())
        parts << u"urls="_s + o.addresses.join(u',');
    if (!o.output.isEmpty())
        parts << u"output="_s + o.output;
    if (!o.batchFile.isEmpty())
        parts << u"batch="_s + o.batchFile;
    // The site is a number from 1: "2" gives 2 and "break" gives 3, as the refusal text "give 1-6"
    // implies.
    if (o.site != 0)
        parts << u"site="_s + QString::number(o.site);
    // In the rows, mp4 gives 3 and *.WMV gives 2, their places counted from 0 in the list flv,
    // avi, wmv, mp4.
    if (o.format >= 0)
        parts << u"format="_s + QString::number(o.format);
    if (o.timeoutSeconds != 120)
        parts << u"timeout="_s + QString::number(o.timeoutSeconds);
    // Only host and port are shown here, because proxies checks the proxy type separately.
    if (o.proxy)
        parts << u"proxy="_s + o.proxy->hostName() + u':' + QString::number(o.proxy->port());
    if (o.save.existing == SavePolicy::Existing::Skip)
        parts << u"skip"_s;
    if (o.save.existing == SavePolicy::Existing::Overwrite)
        parts << u"overwrite"_s;
    if (!o.save.resume)
        parts << u"no-continue"_s;
    if (o.save.maxFileSize >= 0)
        parts << u"max="_s + QString::number(o.save.maxFileSize);
    if (o.keep.subtitles == KeepOptions::Subtitles::None)
        parts << u"no-subs"_s;
    if (o.keep.subtitles == KeepOptions::Subtitles::Embedded)
        parts << u"embed-subs"_s;
    if (!o.keep.languages.isEmpty())
        parts << u"sub-langs="_s + o.keep.languages.join(u'+');
    if (!o.keep.metadata)
        parts << u"no-metadata"_s;
    if (!o.keep.thumbnail)
        parts << u"no-thumbnail"_s;
    if (o.save.concurrentFragments != 4)
        parts << u"fragments="_s + QString::number(o.save.concurrentFragments);
    if (o.save.liveSeconds > 0)
        parts << u"live="_s + QString::number(o.save.liveSeconds);
    if (o.verbosity == CliOptions::Verbosity::Quiet)
        parts << u"quiet"_s;
    if (o.verbosity == CliOptions::Verbosity::Verbose)
        parts << u"verbose"_s;
    if (o.newline)
        parts << u"newline"_s;
    if (o.printJson)
        parts << u"json"_s;
    if (o.help)
        parts << u"help"_s;
    if (o.version)
        parts << u"version"_s;
    // Parts are joined with single spaces. Addresses use commas and languages use plus signs, so
    // neither splits the string.
    return parts.join(u' ');
}

} // namespace

void TestCliOptions::parses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    // The trailing U is the only address, and -x h:1 is accepted as a bare HOST:PORT.
    QTest::newRow("short options with separate values")
        << QStringList{u"-o"_s, u"out"_s, u"-s"_s, u"2"_s,   u"-f"_s, u"mp4"_s,
                       u"-t"_s, u"9"_s,   u"-x"_s, u"h:1"_s, u"U"_s}
        << u"urls=U output=out site=2 format=3 timeout=9 proxy=h:1"_s;
    // The site is given by name and the format as a case-insensitive *. pattern. Both the = form
    // and the separate-argument form are read.
    QTest::newRow("long options, = and separate")
        << QStringList{u"--output=out"_s, u"--site"_s, u"break"_s, u"--format=*.WMV"_s, u"U"_s}
        << u"urls=U output=out site=3 format=2"_s;
    QTest::newRow("value glued to a short option")
        << QStringList{u"-oout"_s, u"-t5"_s, u"U"_s} << u"urls=U output=out timeout=5"_s;
    // -w and -q are flags, so o takes the next argument as its value, and -w shows up as skip.
    QTest::newRow("clustered flags, the last taking a value")
        << QStringList{u"-wqo"_s, u"out"_s, u"U"_s} << u"urls=U output=out skip quiet"_s;
    QTest::newRow("options after addresses")
        << QStringList{u"A"_s, u"-v"_s, u"B"_s, u"--newline"_s} << u"urls=A,B verbose newline"_s;
    // --force, --print and --no-c each match exactly one long option by prefix, giving overwrite,
    // json and no-continue.
    QTest::newRow("unambiguous abbreviation")
        << QStringList{u"--force"_s, u"--print"_s, u"--no-c"_s, u"U"_s}
        << u"urls=U overwrite no-continue json"_s;
    // After --, arguments that look like options are kept as addresses, in their order.
    QTest::newRow("-- ends the options")
        << QStringList{u"--"_s, u"-q"_s, u"--help"_s} << u"urls=-q,--help"_s;
    // Giving no address is no parse error. The lone dash becomes the batch file name and -dir the
    // output folder.
    QTest::newRow("a value may begin with a dash")
        << QStringList{u"-a"_s, u"-"_s, u"--output"_s, u"-dir"_s} << u"output=-dir batch=-"_s;
    QTest::newRow("the last of quiet and verbose counts")
        << QStringList{u"-v"_s, u"-q"_s, u"U"_s} << u"urls=U quiet"_s;
    // The comma list is trimmed around each tag. --no-embed-m and --no-embed-t are prefixes that
    // match one long option each.
    QTest::newRow("what is kept with the video")
        << QStringList{u"--embed-subs"_s, u"--sub-langs"_s,  u"en, pt-BR"_s,
                       u"--no-embed-m"_s, u"--no-embed-t"_s, u"U"_s}
        << u"urls=U embed-subs sub-langs=en+pt-BR no-metadata no-thumbnail"_s;
    // 1.5G is 1.5 × 1024³ = 1610612736 bytes, so units are powers of 1024 and fractions are
    // allowed.
    QTest::newRow("sizes") << QStringList{u"--max-filesize=1.5G"_s, u"U"_s}
                           << u"urls=U max=1610612736"_s;
    // The lowercase m is accepted, and the later 700 replaces the earlier value.
    QTest::newRow("size in bytes, and the last counts")
        << QStringList{u"--max-filesize=50m"_s, u"--max-filesize"_s, u"700"_s, u"U"_s}
        << u"urls=U max=700"_s;
    // --max-f abbreviates --max-filesize, and 2MiB is 2 × 1048576 = 2097152.
    QTest::newRow("size with MiB")
        << QStringList{u"--max-f=2MiB"_s, u"U"_s} << u"urls=U max=2097152"_s;
    // Repeating a flag is accepted without error.
    QTest::newRow("no subtitles") << QStringList{u"--no-subs"_s, u"--no-subs"_s, u"U"_s}
                                  << u"urls=U no-subs"_s;
    // A value may follow -N directly. 16 is the highest fragment count, since the refusal row for
    // 17 says 1 to 16.
    QTest::newRow("stream options")
        << QStringList{u"-N16"_s, u"--live-duration"_s, u"600"_s, u"U"_s}
        << u"urls=U fragments=16 live=600"_s;
    // Reading stops at --help, so the unknown option after it raises no error and no address is
    // required.
    QTest::newRow("help ends the reading") << QStringList{u"--help"_s, u"--bogus"_s} << u"help"_s;
    // -V inside the cluster ends reading, so -k, which refuses lists as unknown, is never
    // examined.
    QTest::newRow("version in a cluster") << QStringList{u"-qV"_s, u"-k"_s} << u"quiet version"_s;
}

void TestCliOptions::parses()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    const ParsedCommandLine parsed = parseCommandLine(args);
    // Every row must parse without error before its summary is compared.
    QCOMPARE(parsed.error, QString());
    QCOMPARE(summary(parsed.options), expected);
}

void TestCliOptions::refuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    // The messages use the GNU getopt wording for unknown, missing and unexpected arguments and
    // for ambiguous prefixes.
    QTest::newRow("unknown long") << QStringList{u"--bogus"_s}
                                  << u"unrecognized option '--bogus'"_s;
    QTest::newRow("unknown short") << QStringList{u"-k"_s} << u"invalid option -- 'k'"_s;
    QTest::newRow("short without value")
        << QStringList{u"U"_s, u"-o"_s} << u"option requires an argument -- 'o'"_s;
    QTest::newRow("long without value")
        << QStringList{u"--timeout"_s} << u"option '--timeout' requires an argument"_s;
    QTest::newRow("flag given a value")
        << QStringList{u"--quiet=yes"_s} << u"option '--quiet' doesn't allow an argument"_s;
    // --s is a prefix of three long options, and the message lists them in alphabetical order.
    QTest::newRow("ambiguous") << QStringList{u"--s=1"_s}
                               << u"option '--s' is ambiguous; possibilities: '--site' "
                                  "'--skip-existing' '--sub-langs'"_s;
    QTest::newRow("timeout not a number")
        << QStringList{u"-t"_s, u"soon"_s}
        << u"invalid timeout 'soon': give a whole number of seconds from 1 to 86400"_s;
    // Both ends of 1 to 86400 are enforced, and the message repeats the value exactly as given.
    QTest::newRow("timeout zero") << QStringList{u"-t0"_s}
                                  << u"invalid timeout '0': give a whole number of seconds "
                                     "from 1 to 86400"_s;
    QTest::newRow("timeout past a day")
        << QStringList{u"--timeout=86401"_s}
        << u"invalid timeout '86401': give a whole number of seconds from 1 to 86400"_s;
    QTest::newRow("fragments out of range")
        << QStringList{u"-N"_s, u"17"_s}
        << u"invalid number of fragments '17': give a whole number from 1 to 16"_s;
    QTest::newRow("live duration zero")
        << QStringList{u"--live-duration=0"_s}
        << u"invalid live duration '0': give a whole number of seconds from 1 to 86400"_s;
    QTest::newRow("unknown site") << QStringList{u"-s"_s, u"7"_s}
                                  << u"unknown site '7': give 1-6 or one of youtube, google, "
                                     "break, putfile, dailymotion, any"_s;
    QTest::newRow("unknown format")
        << QStringList{u"-f"_s, u"mkv"_s} << u"unknown format 'mkv': give flv, avi, wmv or mp4"_s;
    QTest::newRow("bad proxy") << QStringList{u"-x"_s, u"ftp://h:1"_s}
                               << u"invalid proxy 'ftp://h:1': give http://HOST:PORT, "
                                  "socks5://HOST:PORT or HOST:PORT"_s;
    // Each of these options is valid alone. The conflict is only reported once both have been
    // read.
    QTest::newRow("skip and overwrite")
        << QStringList{u"-w"_s, u"--force-overwrite"_s}
        << u"--skip-existing and --force-overwrite exclude each other"_s;
    QTest::newRow("size without a number")
        << QStringList{u"--max-filesize=M"_s}
        << u"invalid size 'M': give bytes, or a number with k, M, G or T, such as 50M or 1.5G"_s;
    // A size of zero is refused, whereas an unset limit shows in summary as maxFileSize below 0.
    QTest::newRow("size zero") << QStringList{u"--max-filesize=0"_s}
                               << u"invalid size '0': give bytes, or a number with k, M, G or "
                                  "T, such as 50M or 1.5G"_s;
    QTest::newRow("size of an unknown unit")
        << QStringList{u"--max-filesize=5X"_s}
        << u"invalid size '5X': give bytes, or a number with k, M, G or T, such as 50M or 1.5G"_s;
    QTest::newRow("no subtitles and embedded ones")
        << QStringList{u"--embed-subs"_s, u"--no-subs"_s}
        << u"--no-subs and --embed-subs exclude each other"_s;
    // A value that is no language tag, such as ../x, is refused even when valid tags come before
    // it.
    QTest::newRow("a subtitle language that is no tag")
        << QStringList{u"--sub-langs=en,../x"_s}
        << u"invalid subtitle language '../x': give language tags such as en,pt-BR, or all"_s;
    // A list of only commas yields no tag at all and gets a message of its own.
    QTest::newRow("no subtitle language")
        << QStringList{u"--sub-langs=,"_s}
        << u"no subtitle language given: give language tags such as en,pt-BR, or all"_s;
    // An explicit empty value is refused rather than left at the default folder.
    QTest::newRow("empty output folder")
        << QStringList{u"--output="_s} << u"the output folder is an empty name"_s;
}

void TestCliOptions::refuses()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // Only the error text is checked, not any options parsed before the error.
    QCOMPARE(parseCommandLine(args).error, error);
}

void TestCliOptions::proxies_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("type"); // -1: refused
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("http") << u"http://proxy.lan:3128"_s << int(QNetworkProxy::HttpProxy)
                          << u"proxy.lan"_s << 3128;
    QTest::newRow("bare host:port is http")
        << u"127.0.0.1:8080"_s << int(QNetworkProxy::HttpProxy) << u"127.0.0.1"_s << 8080;
    QTest::newRow("socks5") << u"socks5://10.0.0.1:1080"_s << int(QNetworkProxy::Socks5Proxy)
                            << u"10.0.0.1"_s << 1080;
    // The scheme is matched case-insensitively and socks5h maps to Socks5Proxy. A lone trailing
    // slash does not count as a path.
    QTest::newRow("socks5h") << u"SOCKS5H://h:1080/"_s << int(QNetworkProxy::Socks5Proxy) << u"h"_s
                             << 1080;
    // A port is required. https and socks4 are refused, as is any path beyond the slash.
    QTest::newRow("no port") << u"http://proxy.lan"_s << -1 << QString() << 0;
    QTest::newRow("https proxy") << u"https://proxy.lan:443"_s << -1 << QString() << 0;
    QTest::newRow("socks4") << u"socks4://h:1080"_s << -1 << QString() << 0;
    QTest::newRow("a path") << u"http://h:1/x"_s << -1 << QString() << 0;
    // 70000 is above 65535, the highest port number.
    QTest::newRow("port out of range") << u"h:70000"_s << -1 << QString() << 0;
    QTest::newRow("empty") << QString() << -1 << QString() << 0;
}

void TestCliOptions::proxies()
{
    QFETCH(QString, value);
    QFETCH(int, type);
    QFETCH(QString, host);
    QFETCH(int, port);
    const std::optional<QNetworkProxy> proxy = proxyFromOption(value);
    if (type < 0) {
        // For refused values, only the absence of a proxy is checked, and the host and port
        // columns are unused.
        QVERIFY2(!proxy, qPrintable(value));
        return;
    }
    QVERIFY(proxy);
    QCOMPARE(int(proxy->type()), type);
    QCOMPARE(proxy->hostName(), host);
    QCOMPARE(int(proxy->port()), port);
}

void TestCliOptions::batchFileText()
{
    // The text opens with a UTF-8 byte order mark and mixes CRLF and LF line ends, and its last
    // line has no newline.
    const QByteArray text = "\xEF\xBB\xBFhttp://a/1\r\n"
                            "# a comment\n"
                            "\n"
                            "   \t\n"
                            "  http://b/2#frag  \n"
                            "  # indented comment\n"
                            "http://c/3";
    // Lines are trimmed, and blank or whitespace-only lines and lines beginning with # after
    // trimming are dropped. A # inside an address is kept.
    QCOMPARE(addressesFromText(text),
             (QStringList{u"http://a/1"_s, u"http://b/2#frag"_s, u"http://c/3"_s}));
}

void TestCliOptions::progressText_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("text");
    constexpr qint64 MiB = 1024 * 1024;
    // 107.53 of 256 MiB is 42.0%. The remaining 148.47 MiB at 98 MiB/s takes about 1.5 s, shown as
    // 0:02. Sizes show one decimal and rates none.
    QTest::newRow("a line as the issue shows it")
        << qint64(107.53 * MiB) << 256 * MiB << 98.0 * MiB
        << u"42% 107.5 MiB of 256.0 MiB 98 MiB/s ETA 0:02"_s;
    // 4 GiB at 1 MiB/s takes 4096 s, which is 1 h 8 min 16 s, so hours appear as h:mm:ss.
    QTest::newRow("hours") << qint64(0) << 4 * 1024 * MiB << 1.0 * MiB
                           << u"0% 0 bytes of 4.0 GiB 1 MiB/s ETA 1:08:16"_s;
    // 1000 of 10 MiB comes to 0%, counts below 1024 stay in bytes, and a zero rate gives --:-- as
    // the ETA.
    QTest::newRow("no rate yet") << qint64(1000) << 10 * MiB << 0.0
                                 << u"0% 1000 bytes of 10.0 MiB 0 bytes/s ETA --:--"_s;
    // With nothing left, the ETA is 0:00 even at a zero rate.
    QTest::newRow("complete") << 10 * MiB << 10 * MiB << 0.0
                              << u"100% 10.0 MiB of 10.0 MiB 0 bytes/s ETA 0:00"_s;
    // A total of -1 means the size is unknown, so only the received size and the rate are shown.
    QTest::newRow("total unknown")
        << 3 * MiB / 2 << qint64(-1) << 512.0 * 1024 << u"1.5 MiB 512 KiB/s"_s;
}

void TestCliOptions::progressText()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(double, rate);
    QFETCH(QString, text);
    // The leading :: reaches the free function, which the slot of the same name would otherwise
    // hide.
    QCOMPARE(::progressText(received, total, rate), text);
}

void TestCliOptions::streamProgressText_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("done");
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("text");
    constexpr qint64 MiB = 1024 * 1024;
    // 2 MiB for 4 s of 10: 3 MiB more to come, at 1 MiB/s.
    QTest::newRow("time left from the bytes so far")
        << 2 * MiB << 1.0 * MiB << 4.0 << 10.0 << u"40% 0:04 of 0:10 2.0 MiB 1 MiB/s ETA 0:03"_s;
    // 600 s of planned length shows as 10:00, and nothing received at a zero rate gives --:--.
    QTest::newRow("nothing yet") << qint64(0) << 0.0 << 0.0 << 600.0
                                 << u"0% 0:00 of 10:00 0 bytes 0 bytes/s ETA --:--"_s;
    // When the done time passes the planned total, it is capped at 100% and 0:10 of 0:10, with ETA
    // 0:00.
    QTest::newRow("a last segment longer than planned")
        << 5 * MiB << 0.0 << 10.4 << 10.0 << u"100% 0:10 of 0:10 5.0 MiB 0 bytes/s ETA 0:00"_s;
    // Negative done and total mean no planned length, leaving only size and rate. 1024 bytes/s
    // shows as 1 KiB/s.
    QTest::newRow("no planned length") << MiB << 1024.0 << -1.0 << -1.0 << u"1.0 MiB 1 KiB/s"_s;
}

void TestCliOptions::streamProgressText()
{
    QFETCH(qint64, received);
    QFETCH(double, rate);
    QFETCH(double, done);
    QFETCH(double, total);
    QFETCH(QString, text);
    QCOMPARE(::streamProgressText(received, rate, done, total), text);
}

QTEST_GUILESS_MAIN(TestCliOptions)
#include "tst_clioptions.moc"
