#pragma once

// Shared by the tests that run the real web engine in-process.
#include "engineenvironment.h"

#include "../common/fakes.h"
#include "../common/waituntil.h"
#include "headlessfetch.h"
#include "mediasaver.h"

#include <QGuiApplication>
#include <QList>
#include <QTest>

// One request on the headless road, saving into folder: the outcome and its text (the
// saved path, the alert, or the reason), or -1 and "no outcome" if it never ends.
struct FetchResult {
    int outcome = -1;
    QString text;
};
inline FetchResult fetchVideo(WebEngineBrowser &browser, const QString &folder, const QUrl &page,
                              int site, int format)
{
    MediaSaver saver(folder);
    HeadlessFetch fetch(browser, saver);
    FetchResult result;
    QObject::connect(&fetch, &HeadlessFetch::done, &fetch, [&](int outcome, const QString &text) {
        result = {outcome, text};
    });
    fetch.start(page, site, format, 30);
    if (!waitUntil([&] { return result.outcome >= 0; }, 40000))
        result.text = QStringLiteral("no outcome");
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
