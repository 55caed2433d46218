#pragma once

#include "download.h"
#include "finder.h"
#include "requestrun.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The strip that shows how saving goes: the newest download's file name, a progress
// bar, bytes of total and rate; when done, where the file went with a button to open
// its folder; on failure, the reason, with a button to resume it when its server can.
// Other downloads still running are counted. Any kind of download can be shown. While
// the browser looks for the video of an Any site page, the strip says so and offers
// "Show page", for the person to click through what hides the video. A request that is
// still looking can be stopped; one that ended without a video says why, with Retry. With
// nothing under way, it shows what the downloads list holds and opens it.
class DownloadStrip final : public QWidget {
    Q_OBJECT
public:
    explicit DownloadStrip(QWidget *parent = nullptr);

    void track(Download *download);
    // How the search for an Any site page's video goes; a download started meanwhile
    // takes the strip back.
    // refusal: why what a page offered could not be saved, once its search found nothing.
    void setSearch(Finder::Search search, const QString &refusal = {});
    // The window's request from its start: while it loads the page or looks for the video
    // the strip offers Stop; when it ends without a video, it says why at once and offers
    // Retry.
    void follow(RequestRun *run);
    // Rows in the downloads list: the strip then stays, with its button to open the list.
    void setListCount(int rows);
    Download *shown() const { return m_shown; }
    QString titleText() const;
    QString statusText() const;
    QString countText() const;
    QPushButton *actionButton() const { return m_action; }
    QPushButton *showPageButton() const { return m_showPage; }
    // Stop while a request looks, Retry once it ended without a video.
    QPushButton *requestButton() const { return m_requestButton; }
    QPushButton *listButton() const { return m_listButton; }

signals:
    void showPageClicked();
    void stopAsked();
    void retryAsked(const QUrl &page);
    void listAsked();

private:
    void refresh();
    void onAction();
    void onRequestButton();
    void onRunEnded();
    // A save under way is what the strip shows, not a search or its end.
    bool showsRunningSave() const;
    bool runLooking() const;
    bool runEndedWithout() const;
    void announce(const QString &text);

    QPointer<Download> m_shown;
    QList<QPointer<Download>> m_all;
    QLabel *m_name;
    QLabel *m_status;
    QLabel *m_count;
    QProgressBar *m_bar;
    QPushButton *m_action;
    QPushButton *m_showPage;
    QPushButton *m_requestButton;
    QPushButton *m_listButton;
    int m_listRows = 0;
    QPointer<RequestRun> m_run;
    QString m_folderNote;
    Finder::Search m_search = Finder::Search::None;
    QString m_refusal;
};
