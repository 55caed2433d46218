#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The screen's mouse pointer: the hourglass while the program is busy. Calls come in
// pairs, one showNormal() for each showBusy().
class MousePointer {
public:
    virtual ~MousePointer() = default;
    virtual void showBusy() = 0;
    virtual void showNormal() = 0;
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

// The desktop's handler for addresses: the user's own browser or mail program. When there
// is none, or it cannot be started, nothing is shown; the pointer is busy only while the
// launch is made. A desktop browser opens its window where it likes, so ShowWindow asks
// for nothing more.
class SystemExternalBrowser final : public ExternalBrowser {
public:
    // desktop: the desktop's handler, or null where there is none.
    SystemExternalBrowser(MousePointer &pointer, UrlOpener *desktop);
    void OpenInExternalBrowser(const QString &address, bool ShowWindow) override;

private:
    MousePointer &m_pointer;
    UrlOpener *m_desktop;
};
