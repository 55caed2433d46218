#pragma once

// Shared by the tests that run the real web engine in-process.
#include "engineenvironment.h"

#include "../common/fakes.h"
#include "../common/waituntil.h"
#include "mediasaver.h"
#include "requestrun.h"

#include <QGuiApplication>
#include <QList>
#include <QTest>

using Outcome = RequestRun::Outcome;

// The options reelcatch-get runs its requests with.
inline RunOptions terminalRunOptions(int seconds)
{
    RunOptions options;
    options.timeout = std::chrono::seconds(seconds);
    options.stallLimit = options.timeout;
    return options;
}

// One request on the headless road, saving into folder: the outcome and its text (the
// saved path, the alert, or the reason), or "no outcome" if it never ends.
struct FetchResult {
    Outcome outcome = Outcome::Failed;
    QString text = QStringLiteral("no outcome");
    bool ended = false;
};
inline FetchResult fetchVideo(Browser &browser, const QString &folder, const QUrl &page, int site,
                              int format)
{
    MediaSaver saver(folder);
    RequestRun run(browser, saver, terminalRunOptions(30));
    FetchResult result;
    QObject::connect(&run, &RequestRun::finished, &run, [&](const RequestRun::Result &r) {
        result = {r.outcome, r.text, true};
    });
    run.start({page, site, format});
    waitUntil([&] { return result.ended; }, 40000);
    return result;
}

#define RC_ENGINE_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        EngineEnvironment::prepare(true);                                                          \
        QGuiApplication app(argc, argv);                                                           \
        TestObject tc;                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
