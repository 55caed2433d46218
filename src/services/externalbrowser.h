#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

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

// The desktop's own handler for web and mail addresses: the user's default browser or mail
// program. It starts that program itself, with the address as one argument and no shell.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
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
    // desktop: the desktop's handler, or null where there is none.
    SystemExternalBrowser(Registry &registry, ProcessLauncher &launcher, MousePointer &pointer,
                          UrlOpener *desktop);
    void OpenInExternalBrowser(const QString &address, bool ShowWindow) override;

    // The path out of the registered browser command, lower-cased; empty when none is
    // registered (always, outside Windows).
    QString BrowserProgram();

private:
    Registry &m_registry;
    ProcessLauncher &m_launcher;
    MousePointer &m_pointer;
    UrlOpener *m_desktop;
};
