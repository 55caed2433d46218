/*
 * Supplies the main() shared by the test programs that run the real web engine in-process. It
 * calls EngineEnvironment::prepare(true) before the QGuiApplication is built, then runs the given
 * test class through QTest::qExec with the command-line arguments.
 */
#pragma once

// Shared by the tests that run the real web engine in-process.
#include "engineenvironment.h"

#include "../common/fakes.h"
#include "../common/waituntil.h"

#include <QGuiApplication>
#include <QList>
#include <QTest>

// Expands to a complete main(), so an executable may use it only once and must not define a main()
// of its own.
#define RC_ENGINE_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        EngineEnvironment::prepare(true);                                                          \
        QGuiApplication app(argc, argv);                                                           \
        TestObject tc;                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
