#include "externalbrowser.h"

SystemExternalBrowser::SystemExternalBrowser(MousePointer &pointer, UrlOpener *desktop)
    : m_pointer(pointer)
    , m_desktop(desktop)
{
}

void SystemExternalBrowser::OpenInExternalBrowser(const QString &address, bool)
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
        if (m_desktop)
            m_desktop->openUrl(QUrl(address));
    } catch (...) {
        // A launch that fails is given up silently; the pointer returns to normal above.
    }
}
