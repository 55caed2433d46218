#pragma once

#include "extraskeeper.h"
#include "mediasaver.h"

#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What reelcatch-get was asked to do, as read from its command line.
struct CliOptions {
    enum class Verbosity { Quiet, Normal, Verbose };

    QStringList addresses;
    QString batchFile; // "-" for standard input
    QString output;    // empty: the download folder
    int site = 0;      // 0: found from each address
    int format = -1;   // -1: the site's own choice
    int timeoutSeconds = 120;
    std::optional<QNetworkProxy> proxy;
    // An existing file and a .part left by an earlier run: what to do about them.
    SavePolicy save;
    // Subtitles, tags and picture kept with an Any-site video.
    KeepOptions keep;
    Verbosity verbosity = Verbosity::Normal;
    bool newline = false;
    bool printJson = false;
    bool help = false;
    bool version = false;
};

// One row of the option table. apply stores the option (and its value, when it takes
// one) and returns an error text for a value it refuses.
struct OptionRow {
    QChar shortName; // null: long form only
    QString longName;
    QString valueName; // empty: takes no value
    QString help;
    std::function<QString(CliOptions &, const QString &value)> apply;
};

const QList<OptionRow> &optionTable();

struct ParsedCommandLine {
    CliOptions options;
    QString error; // a usage error, in GNU getopt's words
};

// Reads the arguments after the program's name, as GNU getopt_long does: options and
// addresses in any order, "--opt=value", "--opt value", "-ovalue", "-qw", unambiguous
// abbreviations of long options, "--" before addresses that begin with a dash. --help
// and --version end the reading where they stand.
ParsedCommandLine parseCommandLine(const QStringList &arguments);

QString helpText();

// The value given to -s/--site: a key or a site's short name; 0 when it names no site.
int siteFromOption(const QString &value);
// The value given to -f/--format ("mp4", "*.mp4"); -1 when it names no format.
int formatFromOption(const QString &value);
// The value given to -x/--proxy: http://HOST:PORT, socks5://HOST:PORT or HOST:PORT.
std::optional<QNetworkProxy> proxyFromOption(const QString &value);
