// Reelcatch, the desktop program: builds the real collaborators and starts the windows.
#include "appstate.h"
#include "connectivity.h"
#include "contentwindow.h"
#include "desktopseams.h"
#include "engineenvironment.h"
#include "eventpump.h"
#include "externalbrowser.h"
#include "lazybrowser.h"
#include "mainframe.h"
#include "mediasaver.h"
#include "programversion.h"
#include "registry.h"
#include "settingsstore.h"
#include "systemreadout.h"

#include <QApplication>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // Answered before anything opens a window.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V")) {
            std::fputs(programVersionText(QStringLiteral("reelcatch")).toUtf8().constData(),
                       stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs("Usage: reelcatch [OPTION]...\n"
                       "Open the Reelcatch window, which saves videos from video sites.\n\n"
                       "  -h, --help     display this help and exit\n"
                       "  -V, --version  output version information and exit\n\n"
                       "From a terminal, without a window: reelcatch-get --help\n",
                       stdout);
            return 0;
        }
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("reelcatch: there is no display here, so the window cannot open.\n"
                   "Save a video from the terminal instead:  reelcatch-get URL  (see "
                   "reelcatch-get --help)\n",
                   stderr);
        return 1;
    }
    EngineEnvironment::prepare(false);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Reelcatch"));
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("reelcatch"));
    // The engine takes only an application-wide proxy, not a factory: use the system's
    // proxy for web addresses (http_proxy and the like) as that one proxy.
    const QList<QNetworkProxy> system = QNetworkProxyFactory::systemProxyForQuery(
        QNetworkProxyQuery(QUrl(QStringLiteral("http://www.youtube.com/"))));
    if (!system.isEmpty() && system.first().type() == QNetworkProxy::HttpProxy)
        QNetworkProxy::setApplicationProxy(system.first());

    AppState state;
    WidgetMessageBoxes messages;
    SystemConnectivity connectivity;
    QtEventPump pump;
    IniSettingsStore settings;
    DesktopClipboard clipboard;
    SystemRegistry registry;
    DetachedProcessLauncher launcher;
    DesktopMousePointer pointer;
    DesktopUrlOpener urlOpener;
    SystemExternalBrowser externalBrowser(registry, launcher, pointer, &urlOpener);
    HostSystemInfo systemInfo;
    MediaSaver saver;
    LazyBrowser browser(messages, saver);

    MainFrame frame({state, messages, connectivity, pump, settings, clipboard, externalBrowser,
                     systemInfo, browser, saver});
    messages.setParentWindow(frame.frmInside());
    QObject::connect(&frame, &MainFrame::ended, &app, &QCoreApplication::exit);
    if (!frame.Load())
        return 1;
    // The engine starts once the window is up; a Download pressed before that starts it.
    QTimer::singleShot(0, &browser, &LazyBrowser::start);
    return app.exec();
}
