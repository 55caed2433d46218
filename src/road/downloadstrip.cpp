/*
 * A status strip that shows one thing at a time: a running search for a page's video, the request
 * run that drives it, the newest tracked download, or a summary of the downloads list. Callers
 * feed it through track(), setSearch(), follow() and setListCount(). Each of these, and each
 * connected signal of a followed Download or RequestRun, ends in refresh(), which works out
 * visibility, texts, bar and buttons again from the stored state. titleText() and statusText()
 * choose their words in a fixed order: search state first, then a run that is looking or ended
 * without a video, then the shown download. Buttons become signals for the window, or direct calls
 * on the shown download, and changes worth hearing go through announce().
 */
#include "downloadstrip.h"

#include "download.h"
#include "loaderror.h"
#include "progresswords.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

using ProgressWords::bytes;
using ProgressWords::duration;

DownloadStrip::DownloadStrip(QWidget *parent)
    : QWidget(parent)
    , m_name(new QLabel(this))
    , m_status(new QLabel(this))
    , m_count(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_action(new QPushButton(this))
    , m_showPage(new QPushButton(tr("Show page"), this))
    , m_requestButton(new QPushButton(this))
    , m_listButton(new QPushButton(tr("Downloads"), this))
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    grid->addWidget(m_name, 0, 0);
    grid->addWidget(m_count, 0, 1, Qt::AlignRight);
    grid->addWidget(m_bar, 1, 0);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    buttons->addWidget(m_showPage);
    buttons->addWidget(m_requestButton);
    buttons->addWidget(m_action);
    buttons->addWidget(m_listButton);
    grid->addLayout(buttons, 1, 1);
    // The status spans both columns of the third row. Column 0 takes all spare width, so the name
    // and bar stretch while the buttons keep their size.
    grid->addWidget(m_status, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    // Plain text, so a file name, page text or error holding angle brackets is shown as typed
    // rather than read as rich text.
    for (QLabel *l : {m_name, m_status, m_count})
        l->setTextFormat(Qt::PlainText);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(10);
    m_action->setFlat(true);
    m_showPage->setFlat(true);
    m_requestButton->setFlat(true);
    // The request button stays hidden until refresh() finds a run that is looking, a run that
    // ended without a video, or a running save.
    m_requestButton->hide();
    m_listButton->setFlat(true);
    m_listButton->setAccessibleName(tr("Downloads"));
    m_listButton->setAccessibleDescription(tr("Opens the list of downloads"));
    m_listButton->setToolTip(tr("The list of downloads (Ctrl+J)"));
    // A flat button shows no focus of its own: a dotted edge does, in the strip's colours.
    setStyleSheet(u"QPushButton { border: 1px solid transparent; padding: 1px 6px; }"
                  u"QPushButton:hover { border-color: #a0a0a0; }"
                  u"QPushButton:focus { border: 1px dotted #202020; }"_s);
    // The status says how far a save is each second: the name speaks only of its changes.
    m_status->setAccessibleName(tr("Download status"));
    m_showPage->setAccessibleName(m_showPage->text());
    m_showPage->setAccessibleDescription(
        tr("Shows the page being searched, to click through what hides its video"));
    m_showPage->setToolTip(m_showPage->accessibleDescription());
    m_showPage->hide();
    QFont small = font();
    small.setPointSizeF(7.5);
    m_status->setFont(small);
    m_count->setFont(small);
    QPalette grey = palette();
    grey.setColor(QPalette::WindowText, QColor(0x40, 0x40, 0x40));
    setPalette(grey);
    connect(m_action, &QPushButton::clicked, this, &DownloadStrip::onAction);
    connect(m_showPage, &QPushButton::clicked, this, &DownloadStrip::showPageClicked);
    connect(m_requestButton, &QPushButton::clicked, this, &DownloadStrip::onRequestButton);
    connect(m_listButton, &QPushButton::clicked, this, &DownloadStrip::listAsked);
    // The strip starts hidden. track(), follow(), setSearch() with an active state, and refresh()
    // with list rows bring it up.
    hide();
}

void DownloadStrip::track(Download *download)
{
    // The newest download becomes the one shown. Earlier ones stay in m_all only so countText()
    // can count those still running; a deleted one turns into a null QPointer and is skipped
    // there.
    m_shown = download;
    m_folderNote.clear();
    m_all.append(download);
    // A download that started ends any search display, so the strip speaks of the save and not of
    // the search.
    m_search = Finder::Search::None;
    connect(download, &Download::progress, this, &DownloadStrip::refresh);
    connect(download, &Download::stalledChanged, this, &DownloadStrip::refresh);
    connect(download, &Download::finished, this, &DownloadStrip::refresh);
    connect(download, &Download::failed, this, &DownloadStrip::refresh);
    show();
    refresh();
}

void DownloadStrip::setSearch(Finder::Search search, const QString &refusal)
{
    // The end of a search that found its video: the download it started is shown.
    if (search == Finder::Search::None && m_search == Finder::Search::None)
        return;
    // Any other call stores the state and its refusal. An active state shows the strip, while None
    // leaves visibility to refresh().
    m_search = search;
    m_refusal = refusal;
    if (search != Finder::Search::None)
        show();
    refresh();
}

void DownloadStrip::follow(RequestRun *run)
{
    // Only one run is followed at a time: the old run's connections to this strip are cut before
    // switching, and a null run just stops following.
    if (m_run)
        m_run->disconnect(this);
    m_run = run;
    if (!run)
        return;
    connect(run, &RequestRun::phaseChanged, this, &DownloadStrip::refresh);
    connect(run, &RequestRun::activityChanged, this, &DownloadStrip::refresh);
    connect(run, &RequestRun::finished, this, &DownloadStrip::onRunEnded);
    show();
    refresh();
}

void DownloadStrip::setListCount(int rows)
{
    m_listRows = rows;
    refresh();
}

bool DownloadStrip::runLooking() const
{
    // Both the page load and the video search count as looking, which is what turns the request
    // button into Stop.
    return m_run && (m_run->phase() == RequestRun::Phase::Loading ||
                     m_run->phase() == RequestRun::Phase::Finding);
}

bool DownloadStrip::runEndedWithout() const
{
    // A page's own alert has said its piece in a box already.
    return m_run && m_run->phase() == RequestRun::Phase::Done && !m_run->download() &&
           m_run->result().outcome != RequestRun::Outcome::Alert;
}

void DownloadStrip::onRunEnded()
{
    // Only a search that gave up keeps its words; any other end says its own.
    if (m_run && m_run->result().outcome != RequestRun::Outcome::NoVideo)
        m_search = Finder::Search::None;
    // When the run ended without a download, the reason or the stop note is announced at once,
    // since no download will follow to speak.
    refresh();
    if (runEndedWithout())
        announce(titleText());
}

void DownloadStrip::onRequestButton()
{
    // The same order refresh() uses for the button's label (Stop while looking, Retry after an end
    // without a video, Stop for a running save), so a click does what the label said.
    if (runLooking())
        emit stopAsked();
    else if (runEndedWithout())
        emit retryAsked(m_run->target().page);
    else if (showsRunningSave())
        m_shown->stop(); // keeps what it has: a live recording ends, a file can be resumed
    refresh();
}

bool DownloadStrip::showsRunningSave() const
{
    // True only when nothing else claims the strip: no search state, no looking run and no run
    // that ended without a video.
    return m_shown && m_shown->state() == Download::State::Running &&
           m_search == Finder::Search::None && !runLooking() && !runEndedWithout();
}

void DownloadStrip::announce(const QString &text)
{
    // A changed name is what a screen reader speaks of a label that is not focused.
    if (m_status->accessibleName() != text)
        m_status->setAccessibleName(text);
}

QString DownloadStrip::titleText() const
{
    // A search state wins over everything else. For example, NotFound gives "No video found on the
    // page" whatever the run or the download says.
    switch (m_search) {
    case Finder::Search::Looking:
        return tr("Looking for the video on the page");
    case Finder::Search::Holding:
        return tr("Waiting for the page to play its video");
    case Finder::Search::NeedsPerson:
        return tr("No video found yet: the page may need you");
    case Finder::Search::NotFound:
        return tr("No video found on the page");
    case Finder::Search::None:
        break;
    }
    if (runLooking())
        return m_run->phase() == RequestRun::Phase::Loading ? tr("Loading the page")
                                                            : tr("Looking for the video");
    if (runEndedWithout()) {
        const RequestRun::Result &r = m_run->result();
        if (r.outcome == RequestRun::Outcome::Stopped)
            return tr("Stopped before a video was found");
        // The failure is turned into a sentence about the page and the engine's proxy address.
        // When that gives nothing, the run's own result text is used.
        const QString sentence =
            loadFailureSentence(r.loadFailure, m_run->target().page, engineProxyAddress());
        return sentence.isEmpty() ? r.text : sentence;
    }
    // With no search and no run to speak of, the title is the shown download's file name, or empty
    // when there is none.
    return m_shown ? m_shown->fileName() : QString();
}

QString DownloadStrip::statusText() const
{
    switch (m_search) {
    case Finder::Search::Looking:
    case Finder::Search::Holding: {
        const QString hint = tr("Show page shows it, if it waits for a click");
        // The run's own words for where it is: "waiting for the page to play", "found: ...".
        const QString activity = m_run ? m_run->activity() : QString();
        // For example, the activity "found: clip" gives "found: clip — Show page shows it, if it
        // waits for a click".
        return activity.isEmpty() ? hint : activity + u" — "_s + hint;
    }
    case Finder::Search::NeedsPerson:
        return tr("Press Show page and click through its consent, age or play button; the "
                  "search goes on");
    case Finder::Search::NotFound:
        // An empty refusal means nothing was offered in time. Otherwise the refusal says why what
        // was offered could not be saved.
        return m_refusal.isEmpty() ? tr("Nothing on it could be saved in the request's time")
                                   : tr("What it offered could not be saved: %1").arg(m_refusal);
    case Finder::Search::None:
        break;
    }
    // While a run loads, searches or has ended without a video, the status line holds the address
    // of the page it targets.
    if (runLooking() || runEndedWithout())
        return m_run->target().page.toDisplayString();
    if (!m_shown)
        return {};
    const Download &d = *m_shown;
    switch (d.state()) {
    case Download::State::Finished: {
        // Once a folder could not be opened, its note replaces the "Saved to" text until the next
        // track() clears it.
        if (!m_folderNote.isEmpty())
            return m_folderNote;
        QString text = (d.skipped() ? u"Already saved: "_s : u"Saved to "_s) + d.path();
        // What could not be kept with it (subtitles, the picture) is said, not hidden.
        if (m_run && m_run->download() == m_shown && !m_run->kept().warnings.isEmpty())
            text += u"; "_s + m_run->kept().warnings.join(u"; "_s);
        return text;
    }
    case Download::State::Failed:
        return u"Failed: "_s + d.errorText();
    case Download::State::Cancelled:
        return u"Cancelled"_s;
    case Download::State::Stopped:
        return u"Stopped after "_s + bytes(d.received()) +
               u"; the next request for this video continues it"_s;
    case Download::State::Running:
        break;
    }
    // The bytes received, then " of " and the total when the size is known. Later steps wrap this
    // in a time form for live recordings and for downloads of known duration but unknown size.
    QString text = bytes(d.received());
    if (d.total() > 0)
        text += u" of "_s + bytes(d.total());
    if (d.recordingLive())
        text = tr("Recording live, %1 recorded, %2")
                   .arg(duration(qint64(std::max(0.0, d.secondsDone()))), text);
    else if (d.total() <= 0 && d.secondsTotal() > 0 && d.secondsDone() >= 0)
        text =
            tr("%1 of %2, %3")
                .arg(duration(qint64(d.secondsDone())), duration(qint64(d.secondsTotal())), text);
    // A stalled download reports the stall in place of rate and time left, since neither means
    // anything without data.
    if (d.stalled())
        return text + u", stalled: no data for "_s + QString::number(d.stallSeconds()) +
               u" s or more"_s;
    text += u", "_s + bytes(qint64(d.rate())) + u"/s"_s;
    const double left = d.secondsLeft();
    // A negative time left is unknown. A live recording has no end, so it never gets a time left.
    if (left >= 0 && !d.recordingLive())
        text += u", about "_s + duration(qint64(std::ceil(left))) + u" left"_s;
    return text;
}

QString DownloadStrip::countText() const
{
    // Counts running downloads other than the one shown. For example, with four tracked downloads,
    // three of them running and one of those shown, the text is "+2 more downloading". With none,
    // it is empty.
    int others = 0;
    for (const QPointer<Download> &d : m_all)
        if (d && d != m_shown && d->state() == Download::State::Running)
            ++others;
    return others == 0 ? QString() : u"+"_s + QString::number(others) + u" more downloading"_s;
}

void DownloadStrip::refresh()
{
    const bool searching = m_search == Finder::Search::Looking ||
                           m_search == Finder::Search::Holding ||
                           m_search == Finder::Search::NeedsPerson;
    const bool looking = runLooking();
    const bool endedWithout = runEndedWithout();
    // Show page appears only during an active search, and only when no run is followed or the
    // followed run is still looking. It hides once a run has ended.
    m_showPage->setVisible(searching && (!m_run || looking));
    const bool saving = showsRunningSave();
    m_requestButton->setText(looking || saving ? tr("Stop") : tr("Retry"));
    m_requestButton->setAccessibleName(m_requestButton->text());
    m_requestButton->setVisible(looking || endedWithout || saving);
    // Idle means no shown download, no search, and no run looking or ended without a video. The
    // strip then hides when the list is empty, or sums up the list so its button stays within
    // reach.
    if (!m_shown && m_search == Finder::Search::None && !looking && !endedWithout) {
        if (m_listRows == 0) {
            hide();
            return;
        }
        // Nothing under way: the strip shows what the list holds.
        m_name->setText(tr("%n download(s) in the list", nullptr, m_listRows));
        m_status->clear();
        m_count->clear();
        m_bar->setRange(0, 1);
        m_bar->setValue(0);
        m_action->hide();
        show();
        return;
    }
    show();
    const QString title = titleText();
    m_name->setText(
        m_name->fontMetrics().elidedText(title, Qt::ElideMiddle, qMax(40, m_name->width())));
    m_name->setToolTip(title);
    m_status->setText(statusText());
    m_status->setToolTip(statusText());
    m_count->setText(countText());
    if (m_search != Finder::Search::None || looking || endedWithout) {
        // A busy bar while the search goes on; the last download's button waits.
        m_bar->setRange(0, searching || looking ? 0 : 1);
        m_bar->setValue(0);
        m_action->hide();
        return;
    }
    // Reached only with a shown download: the idle branch above returns whenever m_shown is null
    // and nothing else is under way.
    const Download &d = *m_shown;
    const bool running = d.state() == Download::State::Running;
    if (d.total() > 0) {
        m_bar->setRange(0, 1000);
        // Per mille of the size: 250 bytes of 1000 gives 250 of 1000. The bar keeps this form even
        // after the download ends, so a failed download shows how far it got.
        m_bar->setValue(int(d.received() * 1000 / d.total()));
    } else if (running && !d.recordingLive() && d.secondsTotal() > 0 && d.secondsDone() >= 0) {
        m_bar->setRange(0, 1000);
        // Without a size but with a known duration, progress follows time. For example, 30 s done
        // of 120 s gives 0.25, so 250 of 1000. The min keeps an overrun at a full bar.
        m_bar->setValue(int(std::min(1.0, d.secondsDone() / d.secondsTotal()) * 1000));
    } else {
        // A busy bar until the size is known; full only for a file that is complete.
        m_bar->setRange(0, running ? 0 : 1);
        m_bar->setValue(d.state() == Download::State::Finished ? 1 : 0);
    }
    const bool done = d.state() == Download::State::Finished;
    // Finished and failed downloads speak their status, and a running one only its file name.
    // announce() skips unchanged text, so the per-second status changes are not spoken.
    if (d.state() == Download::State::Finished || d.state() == Download::State::Failed)
        announce(statusText());
    else if (running)
        announce(tr("Saving %1").arg(d.fileName()));
    const bool resumable = d.canResume();
    // Cancel while running, Resume when the download can be resumed, or else Open folder. The
    // button shows only in those cases, so a failed download that cannot resume has none.
    m_action->setText(running ? u"Cancel"_s : resumable ? u"Resume"_s : u"Open folder"_s);
    m_action->setVisible(running || done || resumable);
}

void DownloadStrip::onAction()
{
    if (!m_shown)
        return;
    // Same order as the label set in refresh(), so the click matches what the button said.
    if (m_shown->state() == Download::State::Running)
        m_shown->cancel();
    else if (m_shown->canResume())
        m_shown->resume();
    else if (m_shown->state() == Download::State::Finished) {
        // The folder is the absolute directory part of the saved file's path.
        const QString folder = QFileInfo(m_shown->path()).absolutePath();
        // Where no file manager is installed the desktop has nothing to open it with.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            m_folderNote = tr("No program could open the folder %1").arg(folder);
    }
    refresh();
}
