// Reelcatch, the desktop program: builds the real collaborators and starts the windows.
#include "appstate.h"
#include "connectivity.h"
#include "contentwindow.h"
#include "desktopnotifications.h"
#include "desktopseams.h"
#include "engineenvironment.h"
#include "engineproxy.h"
#include "eventpump.h"
#include "externalbrowser.h"
#include "lazybrowser.h"
#include "mainframe.h"
#include "mediasaver.h"
#include "programversion.h"
#include "settingsstore.h"
#include "singleinstance.h"
#include "systemreadout.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QNetworkProxyFactory>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace {

// The program's texts in the user's language, where a translation is installed beside it
// (share/reelcatch/translations/reelcatch_<language>.qm), and Qt's own for its dialogs.
void installTranslations(QApplication &app)
{
    const QString own =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/reelcatch/translations");
    const QStringList places = {own, QStringLiteral(":/translations")};
    auto *program = new QTranslator(&app);
    for (const QString &place : places) {
        if (program->load(QLocale(), QStringLiteral("reelcatch"), QStringLiteral("_"), place)) {
            QApplication::installTranslator(program);
            break;
        }
    }
    auto *qt = new QTranslator(&app);
    if (qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qt);
}

} // namespace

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
            std::fputs("Usage: reelcatch [OPTION]... [URL]...\n"
                       "Open the Reelcatch window, which saves videos from video sites. The\n"
                       "addresses given are requested at once; when Reelcatch runs already,\n"
                       "they go to its window.\n\n"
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
    // The frame is three windows that the program places on one another, which Wayland
    // does not let a program do; its X11 server places them as they should be.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    ApplyEngineProxy();
    EngineEnvironment::prepare(false);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Reelcatch"));
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("reelcatch"));
    installTranslations(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "Saves videos from video sites. Addresses given are requested at once; when "
                "Reelcatch already runs, they go to its window."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("URL"),
                                 QCoreApplication::translate("main", "A video's watch page."),
                                 QStringLiteral("[URL...]"));
    parser.process(app);
    const QStringList addresses = parser.positionalArguments();

    // A second launch hands its addresses to the program that runs and ends.
    if (SingleInstance::handOver(SingleInstance::defaultName(), addresses))
        return 0;
    SingleInstance instance;
    if (!instance.listen())
        std::fputs("reelcatch: another launch cannot hand its addresses to this one\n", stderr);

    // Qt's own requests (the media saver's) take the environment's proxies and their
    // no_proxy exceptions, as the engine does through ApplyEngineProxy.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    AppState state;
    WidgetMessageBoxes messages;
    SystemConnectivity connectivity;
    QtEventPump pump;
    IniSettingsStore settings;
    DesktopClipboard clipboard;
    DesktopMousePointer pointer;
    DesktopUrlOpener urlOpener;
    SystemExternalBrowser externalBrowser(pointer, &urlOpener);
    HostSystemInfo systemInfo;
    MediaSaver saver;
    LazyBrowser browser(messages);
    FreedesktopNotifications notifications;
    DownloadNotifier notifier(saver, notifications);

    MainFrame frame({state, messages, connectivity, pump, settings, clipboard, externalBrowser,
                     systemInfo, browser, saver});
    messages.setParentWindow(frame.frmInside());
    QObject::connect(frame.frmInside(), &ContentWindow::showPageAsked, &browser,
                     &LazyBrowser::ShowPage);
    QObject::connect(&frame, &MainFrame::ended, &app, &QCoreApplication::exit);
    QObject::connect(&instance, &SingleInstance::addressesReceived, frame.frmInside(),
                     &ContentWindow::takeAddresses);
    if (!frame.Load())
        return 1;
    // The engine starts once the window is up; a Download pressed before that starts it.
    QTimer::singleShot(0, &browser, &LazyBrowser::start);
    if (!addresses.isEmpty())
        QTimer::singleShot(0, frame.frmInside(),
                           [&frame, addresses] { frame.frmInside()->takeAddresses(addresses); });
    return app.exec();
}
