#pragma once

#include <QString>

class Connectivity;
class ExternalBrowser;
class MessageBoxes;

namespace ReelcatchAddress {
inline QString feedbackMailbox()
{
    return QStringLiteral("feedback@reelcatch.org");
}
inline QString feedbackMail()
{
    return QStringLiteral("mailto:") + feedbackMailbox();
}
inline QString webSite()
{
    return QStringLiteral("http://www.reelcatch.org");
}
inline QString forumPage()
{
    return webSite() + QStringLiteral("/forum/index.php");
}
inline QString flvPlayerInstaller()
{
    return QStringLiteral("http://ftp.sunet.se/pub/simtelnet/win95/mmedmisc/flvplayer_setup.exe");
}
} // namespace ReelcatchAddress

// What the ribbon's top bar, its category panel and its own button do, and the
// "Download flv Player" button of the content window.
class TopBarCommands final {
public:
    TopBarCommands(MessageBoxes &boxes, Connectivity &connectivity, ExternalBrowser &browser);

    // Keys "1" Check Connection, "2" Check For Updates, "3" Feed Back, "4" Info; any other
    // key does nothing.
    void RunTopBarCommand(const QString &key);
    // The program offers no categories, so there is nothing to run.
    void RunCategoryCommand(const QString &SelectedSite, const QString &SelectedCategory);
    void OpenForumPage();
    void GetFlvPlayer();

    static QString AboutText();

private:
    MessageBoxes &m_boxes;
    Connectivity &m_connectivity;
    ExternalBrowser &m_browser;
};
