#pragma once

#include "requestrun.h"
#include "ribbonhost.h"
#include "shellservices.h"
#include "sitecatalogue.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

class ACPRibbon;
class CheckListBox;
class ClipboardWatch;
struct ControlViews;
class CurrentRequest;
class DMSXpButton;
class DownloadList;
class DownloadRequest;
class DownloadsWindow;
class DownloadStrip;
class ImageButton;
class MainFrame;
class PageWatcher;
class QLabel;
class QLineEdit;
class QMimeData;
class QTimer;
class RequestList;
class SelectBox;
class SiteTabs;
class TopBarCommands;
class VideoSearch;

// frmInside: the window the user works in, with the ribbon, the address box, the format
// buttons, the request list, the search and the options. The program's only taskbar entry.
class ContentWindow final : public QWidget, public RibbonHost {
    Q_OBJECT
public:
    ContentWindow(ShellServices services, MainFrame &frame);
    ~ContentWindow() override;

    // The window's load: ribbon tabs and buttons, the YouTube formats, the stored options.
    void Load();

    // RibbonHost
    void ApplySiteTab(const QString &siteKey) override;
    void RunTopBarCommand(const QString &id) override;
    void RunCategoryCommand(const QString &selectedSite, const QString &selectedCategory) override;
    void OpenForumPage() override;
    void MinimiseWindow() override;
    void CloseProgram() override;

    // Addresses handed to the program (its command line, a second launch, a drop): the
    // window comes forward, the first is put in the address box under the tab of its
    // site and requested, the others join the list. While a page loads, all join the list.
    void takeAddresses(const QStringList &addresses);
    // A dropped link or address text, or an empty text when the drop holds none.
    static QString droppedAddress(const QMimeData &data);

    ACPRibbon *Skin;
    QLineEdit *txtUrl;
    DMSXpButton *cmdDownload;
    std::array<ImageButton *, FormatCount> FileType;
    std::array<ImageButton *, 2> isButton1;
    QLineEdit *TxtSearch;
    DMSXpButton *cmdSearch;
    QLabel *Label2;
    CheckListBox *List;
    std::array<ImageButton *, 3> cmdList;
    SelectBox *OptClipBoard;
    SelectBox *OptAutoDownload;
    QLabel *ImgGreen;
    QLabel *ImgRed;
    QLabel *lblMain1;
    DMSXpButton *cmdGetFlvPlayer;
    QLabel *Footer;
    QLabel *Label1;
    // Never shown: the top-bar buttons take their pictures.
    QLabel *ImgFeedBack;
    QLabel *ImgConnection;
    QLabel *ImgHelp;
    QLabel *ImgUpdate;
    QLabel *ImgInfo;
    QLabel *ImgLogo;
    DownloadStrip *Downloads;
    QTimer *tmrClipBoard;
    QTimer *TmrWebGet;
    QTimer *TmrCPU;

    // The request the window runs now, for those who watch it.
    CurrentRequest *currentRequest() const { return m_current; }
    DownloadList *downloadList() const { return m_downloads; }
    // The downloads list's window, opened from the strip (or Ctrl+J).
    DownloadsWindow *showDownloads();

signals:
    // The strip's Show page: the hidden page is to be shown to the person.
    void showPageAsked();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildControls();
    void wire();
    void listAddress(const QString &address);
    void requestAgain(const RunTarget &target);
    void startWaiting();

    ShellServices m_services;
    MainFrame &m_frame;
    std::unique_ptr<TopBarCommands> m_topBar;
    std::unique_ptr<ControlViews> m_views;
    CurrentRequest *m_current = nullptr;
    DownloadRequest *m_request = nullptr;
    SiteTabs *m_tabs = nullptr;
    RequestList *m_list = nullptr;
    ClipboardWatch *m_clipboardWatch = nullptr;
    VideoSearch *m_search = nullptr;
    QPointer<QWidget> m_focusBeforePage;
    DownloadList *m_downloads = nullptr;
    QPointer<DownloadsWindow> m_downloadsWindow;
};
