/*
 * Carries out the ribbon's top-bar buttons and the content window's player download button. Each
 * key either shows a fixed message box, reports connectivity, or passes a fixed address to the
 * external browser. The class holds only references to its three services, so those must outlive
 * it.
 */
#include "topbarcommands.h"

#include "connectivity.h"
#include "externalbrowser.h"
#include "messageboxes.h"

TopBarCommands::TopBarCommands(MessageBoxes &boxes, Connectivity &connectivity,
                               ExternalBrowser &browser)
    : m_boxes(boxes)
    , m_connectivity(connectivity)
    , m_browser(browser)
{
}

QString TopBarCommands::AboutText()
{
    const QString crlf = QStringLiteral("\r\n");
    // Lines are joined with CR LF. The mailbox and site come from the same functions that build
    // the feedback mail and forum addresses.
    return QStringLiteral("Reelcatch 2 [beta]") + crlf + crlf + QStringLiteral("Email: ") +
           ReelcatchAddress::feedbackMailbox() + crlf + QStringLiteral("WebSite: ") +
           ReelcatchAddress::webSite();
}

void TopBarCommands::RunTopBarCommand(const QString &key)
{
    if (key == u"1") {
        // Only reports; whether the next request asks about going on offline is the
        // connection gate's business.
        const QString text = m_connectivity.IsConnected()
                                 ? QStringLiteral("You are connected to the WORLD WIDE WEB!")
                                 : QStringLiteral("You are Not connected!");
        // Connectivity is asked at the moment of the click, so the box shows the state at that
        // time.
        m_boxes.show(text, QStringLiteral("..."), MsgIcon::Information, MsgButtons::Ok);
    } else if (key == u"2") {
        m_boxes.show(QStringLiteral("Does not work in this version!"), QStringLiteral("Oops!"),
                     MsgIcon::Information, MsgButtons::Ok);
    } else if (key == u"3") {
        // The mailto: address makes the desktop hand it to the mail program; false asks for no
        // shown window.
        m_browser.OpenInExternalBrowser(ReelcatchAddress::feedbackMail(), false);
    } else if (key == u"4") {
        m_boxes.show(AboutText(), QStringLiteral("Info!"), MsgIcon::Information, MsgButtons::Ok);
    }
}

void TopBarCommands::RunCategoryCommand(const QString &SelectedSite,
                                        const QString &SelectedCategory)
{
    Q_UNUSED(SelectedSite)
    Q_UNUSED(SelectedCategory)
}

void TopBarCommands::OpenForumPage()
{
    m_browser.OpenInExternalBrowser(ReelcatchAddress::forumPage(), true);
}

void TopBarCommands::GetFlvPlayer()
{
    m_browser.OpenInExternalBrowser(ReelcatchAddress::flvPlayerInstaller(), false);
}
