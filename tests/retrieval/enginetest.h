#pragma once

// Shared by the tests that run the real web engine in-process.
#include "engineenvironment.h"
#include "messageboxes.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QList>
#include <QTest>
#include <QTimer>

// Waits in a real event loop. QTest::qWaitFor sleeps between event batches, and the
// engine's many small task hops then add up to seconds.
template <typename Predicate> bool waitUntil(Predicate done, int timeoutMs = 30000) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(2);
    if (!done())
        loop.exec();
    return done();
}

// Records every box instead of showing it, and answers as told.
class RecordingMessages final : public MessageBoxes {
public:
    struct Box {
        QString text;
        QString title;
        MsgIcon icon;
        MsgButtons buttons;
    };
    MsgAnswer show(const QString &text, const QString &title, MsgIcon icon,
                   MsgButtons buttons) override {
        boxes.append({text, title, icon, buttons});
        return answer;
    }
    QList<Box> boxes;
    MsgAnswer answer = MsgAnswer::Ok;
};

#define RC_ENGINE_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char *argv[]) {                                                             \
        EngineEnvironment::prepare(true);                                                          \
        QGuiApplication app(argc, argv);                                                           \
        TestObject tc;                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
