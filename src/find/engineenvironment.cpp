#include "engineenvironment.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace EngineEnvironment {

void prepare(bool headless)
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // Named after the program that prints it: reelcatch or reelcatch-get.
        std::fprintf(stderr, "%s: running as root, so the web engine's sandbox is switched off\n",
                     program_invocation_short_name);
    }
    // Appended to what is there: tests and users set their own flags in this variable.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (headless) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!flags.contains("--disable-gpu"))
            flags += " --disable-gpu";
    }
    // Qt WebEngine keeps a page out of the screen reader's reach on Linux unless asked;
    // the window shows pages to people (Show page). The tree is built only while an
    // assistive technology listens.
    if (!headless && !qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    if (!flags.contains("--js-flags"))
        flags += " --js-flags=--max-old-space-size=" + QByteArray::number(ScriptHeapMiB);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace EngineEnvironment
