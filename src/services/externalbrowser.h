#pragma once

#include <QString>
#include <QStringList>

class Registry;

// The screen's mouse pointer: the hourglass while the program is busy. Calls come in
// pairs, one showNormal() for each showBusy().
class MousePointer {
public:
    virtual ~MousePointer() = default;
    virtual void showBusy() = 0;
    virtual void showNormal() = 0;
};

// Starts a program that the caller does not watch. The arguments reach the program as
// they are, one each, with no shell between.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // showWindow false asks for the program's window to start hidden. Only Windows can
    // do that; elsewhere the flag has no effect, since a desktop browser opens its window
    // wherever it likes.
    virtual bool startDetached(const QString &program, const QStringList &arguments,
                               bool showWindow) = 0;
};

class DetachedProcessLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString &program, const QStringList &arguments,
                       bool showWindow) override;
};

// Opens a web or "mailto:" address in the external web browser, shown or hidden.
class ExternalBrowser {
public:
    virtual ~ExternalBrowser() = default;
    virtual void OpenInExternalBrowser(const QString &address, bool ShowWindow) = 0;
};

// The browser registered as Internet Explorer's open command where the registry names
// one, otherwise the desktop's handler for addresses. When neither can be started
// nothing is shown; the pointer is busy only while the launch is made.
class SystemExternalBrowser final : public ExternalBrowser {
public:
    // desktopOpener: the program that opens an address in the user's default browser.
    SystemExternalBrowser(Registry &registry, ProcessLauncher &launcher, MousePointer &pointer,
                          QString desktopOpener = DesktopOpener());
    void OpenInExternalBrowser(const QString &address, bool ShowWindow) override;

    // The program to start: the path out of the registered browser command, lower-cased,
    // else the desktop opener; empty when there is none.
    QString BrowserProgram();

    // xdg-open where it is installed; empty on Windows, where the registry rules.
    static QString DesktopOpener();

private:
    Registry &m_registry;
    ProcessLauncher &m_launcher;
    MousePointer &m_pointer;
    QString m_desktopOpener;
};
