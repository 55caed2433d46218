#include "externalbrowser.h"

#include "registry.h"
#include "stringhelpers.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

bool DetachedProcessLauncher::startDetached(const QString &program, const QStringList &arguments,
                                            bool showWindow)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
#ifdef Q_OS_WIN
    if (!showWindow) {
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
            args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
            args->startupInfo->wShowWindow = SW_HIDE;
        });
    }
#else
    Q_UNUSED(showWindow)
#endif
    return process.startDetached();
}

SystemExternalBrowser::SystemExternalBrowser(Registry &registry, ProcessLauncher &launcher,
                                             MousePointer &pointer, UrlOpener *desktop)
    : m_registry(registry)
    , m_launcher(launcher)
    , m_pointer(pointer)
    , m_desktop(desktop)
{
}

QString SystemExternalBrowser::BrowserProgram()
{
    // A command such as "C:\Program Files\Internet Explorer\iexplore.exe" %1: only a
    // quoted path followed by a blank counts.
    QString command = m_registry.ReadRegistryValue(
        RegistryRoot::ClassesRoot,
        QStringLiteral("Applications\\iexplore.exe\\shell\\open\\command"), QString());
    QString quote = QStringLiteral("\"");
    QString quoteBlank = QStringLiteral("\" ");
    return rGetString(command, quote, quoteBlank, 1, false);
}

void SystemExternalBrowser::OpenInExternalBrowser(const QString &address, bool ShowWindow)
{
    struct BusyWhileHere {
        MousePointer &pointer;
        explicit BusyWhileHere(MousePointer &p)
            : pointer(p)
        {
            pointer.showBusy();
        }
        ~BusyWhileHere() { pointer.showNormal(); }
    } busy(m_pointer);

    try {
        // A leading dash would be read as an option by the opener or the browser.
        if (address.startsWith(u'-'))
            return;
        const QString program = BrowserProgram();
        if (!program.isEmpty())
            m_launcher.startDetached(program, {address}, ShowWindow);
        else if (m_desktop)
            m_desktop->openUrl(QUrl(address));
    } catch (...) {
        // A launch that fails is given up silently; the pointer returns to normal above.
    }
}
