#pragma once

// Shared by the tests that run the real web engine in-process.
#include "engineenvironment.h"
#include "messageboxes.h"

#include <QGuiApplication>
#include <QList>
#include <QTest>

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
                   MsgButtons buttons) override
    {
        boxes.append({text, title, icon, buttons});
        return answer;
    }
    QList<Box> boxes;
    MsgAnswer answer = MsgAnswer::Ok;
};

#define RC_ENGINE_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        EngineEnvironment::prepare(true);                                                          \
        QGuiApplication app(argc, argv);                                                           \
        TestObject tc;                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
