#include "externalbrowser.h"

#include "registry.h"
#include "stringhelpers.h"

#include <QProcess>
#include <QStandardPaths>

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
                                             MousePointer &pointer, QString desktopOpener)
    : m_registry(registry)
    , m_launcher(launcher)
    , m_pointer(pointer)
    , m_desktopOpener(std::move(desktopOpener))
{
}

QString SystemExternalBrowser::DesktopOpener()
{
#ifdef Q_OS_WIN
    return {};
#else
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#endif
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
    const QString program = rGetString(command, quote, quoteBlank, 1, false);
    return program.isEmpty() ? m_desktopOpener : program;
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
        const QString program = BrowserProgram();
        // A leading dash would be read as an option by the opener or the browser.
        if (program.isEmpty() || address.startsWith(u'-'))
            return;
        m_launcher.startDetached(program, {address}, ShowWindow);
    } catch (...) {
        // A launch that fails is given up silently; the pointer returns to normal above.
    }
}
