#pragma once

// What every benchmark program starts with: one count from its command line, and the
// fixture sites served on loopback.
#include "fixturesites.h"

#include <QCommandLineParser>
#include <QCoreApplication>

// The value of --<name> (a count), or fallback.
inline int countOption(const QCoreApplication &app, const QString &name, int fallback)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption option(name, QStringLiteral("How many."), QStringLiteral("n"),
                                    QString::number(fallback));
    parser.addOption(option);
    parser.process(app);
    return parser.value(option).toInt();
}

// The five fixture sites, listening; asProxy sends this process's traffic through them.
struct BenchSites {
    explicit BenchSites(bool asProxy = true)
    {
        FixtureSites::install(server);
        server.listen();
        if (asProxy)
            server.useAsApplicationProxy();
    }
    FixtureServer server;
};
