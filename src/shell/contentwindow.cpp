/*
 * Builds and runs the program's main frameless window. It places every control at fixed twip
 * positions, then wires the controls to the objects that do the work: request, page watcher,
 * search, tabs, list, clipboard watch and downloads. The constructor runs buildControls before
 * wire because wire hands the finished widgets and timers to those objects. Load must follow both,
 * since it fills the ribbon, sets the starting format and starts two timers. Addresses arrive by
 * drop, by takeAddresses or through the address box, and each either starts a request at once or
 * waits in the list while one runs. The window also puts focus back after the page's window closes
 * and tells the MainFrame when its size or state changes.
 */
#include "contentwindow.h"

#include "acpribbon.h"
#include "appstate.h"
#include "checklistbox.h"
#include "clipboardwatch.h"
#include "controlviews.h"
#include "currentrequest.h"
#include "dmsxpbutton.h"
#include "downloadlist.h"
#include "downloadrequest.h"
#include "downloadstrip.h"
#include "downloadswindow.h"
#include "imagebutton.h"
#include "mainframe.h"
#include "mediasaver.h"
#include "pagewatcher.h"
#include "requestlist.h"
#include "ribbonpictures.h"
#include "selectbox.h"
#include "sitetabs.h"
#include "skinpalette.h"
#include "topbarcommands.h"
#include "twips.h"
#include "videosearch.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QtMath>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Longer than any address a browser accepts (2 MB in Chromium) would be pointless.
constexpr int MaxAddressLength = 2 * 1024 * 1024;

// Converts twip coordinates into the widget's geometry and returns the same pointer, so a control
// can be created and placed in one expression.
template <typename W> W *place(W *widget, int left, int top, int width, int height)
{
    widget->setGeometry(twipsRect(left, top, width, height));
    return widget;
}

// The size is set with setPointSizeF so that the default of 8.25 points is not rounded to a whole
// point.
QFont fontOf(const QString &family, qreal points = 8.25)
{
    QFont f(family);
    f.setPointSizeF(points);
    return f;
}

// Returns a copy of the widget's palette with only the text colour changed; the caller still has
// to set it on the widget.
QPalette textColour(QWidget *w, QRgb rgb)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, QColor(rgb));
    return p;
}

// Drawn at the screen's pixel density, so that it stays sharp on a dense screen.
QPixmap light(QColor colour, qreal dpr)
{
    // The pixmap is 20 by 20 logical pixels. At a dpr of 1.5 it is 30 by 30 device pixels, while
    // all drawing below stays in logical units.
    QPixmap pm(qCeil(20 * dpr), qCeil(20 * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre sits up and left of the circle's centre at (10,10), which gives the
    // lamp its highlight. The 2.5 inset leaves room for the one-pixel pen.
    QRadialGradient g(QPointF(8, 7), 10);
    g.setColorAt(0, colour.lighter(160));
    g.setColorAt(1, colour);
    p.setBrush(g);
    p.setPen(QPen(colour.darker(150), 1));
    p.drawEllipse(QRectF(2.5, 2.5, 15, 15));
    return pm;
}

QPixmap band(QSize size, QColor top, QColor bottom)
{
    // The gradient fills the whole pixmap, so none of its uninitialised content shows; the picture
    // label stretches it to the placed rectangle.
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(pm.rect(), g);
    return pm;
}

QLabel *picture(QWidget *parent, const QPixmap &pm, bool visible = true)
{
    auto *label = new QLabel(parent);
    label->setPixmap(pm);
    // Scaled contents make even a small pixmap fill the label's twip geometry.
    label->setScaledContents(true);
    label->setVisible(visible);
    return label;
}

} // namespace

// The services are kept in m_services, while TopBarCommands is built from the argument's own
// members before any control exists.
ContentWindow::ContentWindow(ShellServices services, MainFrame &frame)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_services(services)
    , m_frame(frame)
    , m_topBar(std::make_unique<TopBarCommands>(services.messages, services.connectivity,
                                                services.externalBrowser))
{
    setWindowTitle(tr("Reelcatch"));
    setObjectName(u"frmInside"_s);
    // Links and address texts dropped anywhere on the window are requested.
    setAcceptDrops(true);
    // The size goes through the same twip conversion as every control, so the layout and the
    // window grow together.
    resize(twipsRect(0, 0, 9795, 6945).size());
    // Before any control exists, so that every one of them takes the skin's colours.
    setPalette(SkinPalette());
    setAutoFillBackground(true);
    buildControls();
    wire();
}

ContentWindow::~ContentWindow() = default;

void ContentWindow::buildControls()
{
    // Creation order is stacking order: the background first, the busy light last of the two.
    Label1 = place(new QLabel(this), 0, 0, 9800, 6950);
    Label1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label1->setStyleSheet(u"QLabel { background: #E0E0E0; border: 1px solid #A0A0A0; }"_s);
    // Two stretched gradient bands shade the lower part of the window: one for the search and list
    // area, one for the footer.
    place(picture(this, band({653, 250}, QColor(0xE6, 0xE6, 0xE6), QColor(0xE0, 0xE0, 0xE0))), 0,
          2080, 9795, 3750);
    place(picture(this, band({653, 74}, QColor(0xE0, 0xE0, 0xE0), QColor(0xD4, 0xD4, 0xD4))), 0,
          5830, 9795, 1110);

    // The ribbon is created after the backgrounds so it stacks above them.
    Skin = place(new ACPRibbon(this), 0, 0, 9795, 2130);

    txtUrl = place(new QLineEdit(this), 1200, 1080, 6255, 285);
    txtUrl->setObjectName(u"txtUrl"_s);
    // Qt's default of 32767 characters would cut long addresses short without a word.
    txtUrl->setMaxLength(MaxAddressLength);
    txtUrl->setAccessibleName(tr("Video page address"));
    // A drop on the box is a drop on the window: the address is requested at once.
    txtUrl->setAcceptDrops(false);
    cmdDownload = place(new DMSXpButton(this), 7560, 1080, 975, 255);
    cmdDownload->setCaption(tr("Download"));
    cmdDownload->setFont(fontOf(u"MS Sans Serif"_s));

    const QStringList formats = {formatCaption(0), formatCaption(1), formatCaption(2),
                                 formatCaption(3)};
    // The four tops are 315 twips apart; FormatCount sizes both this array and the loop below.
    const int formatTops[FormatCount] = {765, 1080, 1395, 1710};
    for (int i = 0; i < FormatCount; ++i) {
        // Only the first format starts chosen: it is checked and sits at ChosenLeft, while the
        // others sit at UnchosenLeft.
        ImageButton *b = place(new ImageButton(this), i == 0 ? ChosenLeft : UnchosenLeft,
                               formatTops[i], 735, 300);
        b->setCaption(formats[i]);
        b->setToolTip(formats[i]);
        b->setAccessibleDescription(tr("Format of the saved video"));
        b->setFont(fontOf(u"Verdana"_s));
        b->setLeft(i == 0 ? ChosenLeft : UnchosenLeft);
        b->setCheckable(true);
        b->setChecked(i == 0);
        FileType[size_t(i)] = b;
    }

    for (int i = 0; i < 2; ++i) {
        // The two example buttons sit under the address box at 1400 and 1680 twips; wire sends
        // their clicks to RequestList::isButton1_Click with their index.
        ImageButton *b = place(new ImageButton(this), 1200, i == 0 ? 1400 : 1680, 6255, 300);
        b->setCaption(tr("Example:  %1").arg(RequestList::exampleAddress(i)));
        b->setFont(fontOf(u"Tahoma"_s));
        b->setUseCustomColors(true);
        b->setBackColor(oleRgb(0xE0, 0xE0, 0xE0));
        b->setHighlightColor(oleRgb(0xC0, 0xC0, 0xC0));
        isButton1[size_t(i)] = b;
    }

    TxtSearch = place(new QLineEdit(this), 1200, 2400, 6255, 285);
    TxtSearch->setObjectName(u"TxtSearch"_s);
    TxtSearch->setMaxLength(MaxAddressLength);
    TxtSearch->setAccessibleName(tr("Search words"));
    cmdSearch = place(new DMSXpButton(this), 7560, 2400, 975, 255);
    cmdSearch->setCaption(tr("Search"));
    cmdSearch->setFont(fontOf(u"MS Sans Serif"_s));
    Label2 = place(new QLabel(this), 1200, 2760, 6240, 195);
    Label2->setText(tr("Enter your favorite keyword [e.g PersianGulf] or video name and press "
                       "Search button."));
    // The hint is reused as the search box's accessible description, so a screen reader speaks the
    // same instruction that is shown.
    TxtSearch->setAccessibleDescription(Label2->text());
    Label2->setFont(fontOf(u"Tahoma"_s));
    Label2->setPalette(textColour(Label2, qRgb(0x80, 0x80, 0x80)));
    // adjustSize fits the label to its text instead of the placed 6240 twips.
    Label2->adjustSize();

    List = place(new CheckListBox(this), 600, 3120, 8535, 2295);
    List->setFont(fontOf(u"Tahoma"_s));
    List->setAccessibleName(tr("Requested addresses"));
    const QString listCaptions[] = {tr("Get"), tr("Del"), tr("Clr")};
    const QString listActions[] = {tr("Request the chosen address again"),
                                   tr("Remove the chosen address"), tr("Clear the list")};
    for (int i = 0; i < 3; ++i) {
        ImageButton *b = place(new ImageButton(this), 9240, 3120 + 480 * i, 405, 375);
        b->setCaption(listCaptions[i]);
        b->setAccessibleDescription(listActions[i]);
        b->setFont(fontOf(u"Verdana"_s));
        cmdList[size_t(i)] = b;
    }

    OptClipBoard = place(new SelectBox(this), 600, 5445, 1575, 255);
    OptAutoDownload = place(new SelectBox(this), 2400, 5445, 1575, 255);
    OptClipBoard->setCaption(tr("ClipBoard Watch"));
    OptAutoDownload->setCaption(tr("Auto Downloader"));
    for (SelectBox *box : {OptClipBoard, OptAutoDownload}) {
        box->setBoxStyle(2);
        box->setBoxBackgroundColor(oleRgb(0xFF, 0xFF, 0xFF));
        box->setFont(fontOf(u"Tahoma"_s));
    }
    // The auto downloader is disabled and hidden, but it still exists because ControlViews and the
    // clipboard watch take it by reference in wire.
    OptAutoDownload->setToolTip(tr("Disabled in beta Version"));
    OptAutoDownload->setEnabled(false);
    OptAutoDownload->hide();

    Downloads = new DownloadStrip(this);
    // Unlike the other controls, the strip is placed in pixels, not twips.
    Downloads->setGeometry(40, 383, 440, 55);
    // On a ground of its own, in the program's colours and font: a dark system theme
    // leaves it as it is.
    Downloads->setAutoFillBackground(true);
    QPalette strip = SkinPalette();
    strip.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF4));
    strip.setColor(QPalette::WindowText, QColor(0x40, 0x40, 0x40));
    Downloads->setPalette(strip);
    Downloads->setFont(fontOf(u"Tahoma"_s));
    // findChild searches the strip's children recursively; if there is no progress bar, no name is
    // set.
    if (auto *bar = Downloads->findChild<QProgressBar *>())
        bar->setAccessibleName(tr("Download progress"));

    // The ratio at build time is used once to draw the lights and icons; they are not redrawn
    // later.
    const qreal dpr = devicePixelRatioF();
    ImgGreen = place(picture(this, light(QColor(0x2E, 0xB8, 0x3C), dpr)), 9360, 5400, 300, 300);
    // The red light shares the green one's spot and starts hidden. takeAddresses treats a shown
    // red light as a page still loading.
    ImgRed =
        place(picture(this, light(QColor(0xD8, 0x2A, 0x20), dpr), false), 9360, 5400, 300, 300);
    ImgGreen->setToolTip(tr("Idle"));
    ImgRed->setToolTip(tr("Loading"));
    ImgGreen->setAccessibleName(ImgGreen->toolTip());
    ImgRed->setAccessibleName(ImgRed->toolTip());

    lblMain1 = place(new QLabel(this), 7320, 6000, 2325, 675);
    lblMain1->setText(tr("You can watch *.flv videos by downloading FLVPlayer ... "));
    lblMain1->setWordWrap(true);
    lblMain1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblMain1->setFont(fontOf(u"Tahoma"_s));
    lblMain1->setPalette(textColour(lblMain1, qRgb(0x40, 0x40, 0x40)));
    cmdGetFlvPlayer = place(new DMSXpButton(this), 7800, 6480, 1695, 255);
    cmdGetFlvPlayer->setCaption(tr("Download flv Player"));
    cmdGetFlvPlayer->setFont(fontOf(u"MS Sans Serif"_s));

    const auto hidden = [this, dpr](TopBarIcon icon, int left) {
        // The icons are drawn only so Load can read their pixmaps back for the ribbon's buttons;
        // the labels themselves stay hidden.
        return place(picture(this, QPixmap::fromImage(DrawTopBarIcon(icon, dpr)), false), left,
                     6000, 300, 300);
    };
    ImgFeedBack = hidden(TopBarIcon::Feedback, 120);
    ImgConnection = hidden(TopBarIcon::Connection, 720);
    ImgHelp = hidden(TopBarIcon::Info, 1200);
    ImgUpdate = hidden(TopBarIcon::Update, 1680);
    ImgInfo = hidden(TopBarIcon::Info, 2160);
    ImgLogo = place(picture(this, QPixmap(), false), 2520, 6000, 450, 270);

    Footer = place(new QLabel(this), 240, 6600, 4575, 255);
    Footer->setText(tr("Reelcatch 2 \u00B7 2026"));
    Footer->setFont(fontOf(u"Tahoma"_s));
    Footer->setPalette(textColour(Footer, qRgb(0xC0, 0xC0, 0xC0)));

    tmrClipBoard = new QTimer(this);
    TmrWebGet = new QTimer(this);
    TmrCPU = new QTimer(this);
    // The page watcher reacts within a few tens of milliseconds; the clipboard watch ticks at
    // once on every change of the clipboard or the list, so its beat can be slow and an
    // idle program costs nothing.
    tmrClipBoard->setInterval(1000);
    // TmrWebGet is started by neither this function nor Load. It reaches the request objects
    // through DownloadViews in wire.
    TmrWebGet->setInterval(10);
    TmrCPU->setInterval(1000);
}

void ContentWindow::wire()
{
    ShellServices &s = m_services;
    // ControlViews wraps the list, the format buttons and both select boxes. It must exist before
    // DownloadViews is built from its views.
    m_views = std::make_unique<ControlViews>(*List, FileType, *OptClipBoard, *OptAutoDownload);
    // One DownloadViews bundle is given to the request, watcher, tabs and list, so all of them act
    // on the same address box, list, formats, red light and timer.
    const DownloadViews views{txtUrl, &m_views->list, m_views->formatViews(), ImgRed, TmrWebGet};
    m_current = new CurrentRequest(s.browser, s.saver, s.runOptions, this);
    m_request = new DownloadRequest(s.state, s.browser, *m_current, s.messages, s.connectivity,
                                    s.pump, views, this);
    // Owned by the window; it listens to TmrWebGet on its own.
    auto *watcher = new PageWatcher(s.state, s.browser, *m_current, s.pump, views, this);
    connect(watcher, &PageWatcher::searchChanged, Downloads, &DownloadStrip::setSearch);
    connect(Downloads, &DownloadStrip::showPageClicked, this, [this] {
        // Where the focus was goes back to it once the page's window has gone.
        m_focusBeforePage = QApplication::focusWidget();
        // Focus in another window, or no focus at all, falls back to the address box.
        if (!m_focusBeforePage || m_focusBeforePage->window() != this)
            m_focusBeforePage = txtUrl;
        emit showPageAsked();
    });
    connect(m_current, &CurrentRequest::started, Downloads, &DownloadStrip::follow);
    // An empty downloadsFile in the services means the list's default file.
    m_downloads = new DownloadList(
        s.downloadsFile.isEmpty() ? DownloadList::defaultFile() : s.downloadsFile, this);
    // The list loads its file before the request is given the list and before the strip's first
    // count.
    m_downloads->load();
    m_request->setList(m_downloads);
    connect(m_current, &CurrentRequest::started, m_downloads, &DownloadList::follow);
    // The strip's count is kept in step on every insert, remove and reset, and set once now for
    // whatever load read.
    const auto countRows = [this] { Downloads->setListCount(m_downloads->rowCount()); };
    connect(m_downloads, &QAbstractItemModel::rowsInserted, Downloads, countRows);
    connect(m_downloads, &QAbstractItemModel::rowsRemoved, Downloads, countRows);
    connect(m_downloads, &QAbstractItemModel::modelReset, Downloads, countRows);
    countRows();
    connect(Downloads, &DownloadStrip::listAsked, this, &ContentWindow::showDownloads);
    auto *listKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), this);
    connect(listKey, &QShortcut::activated, this, &ContentWindow::showDownloads);
    connect(m_downloads, &DownloadList::againAsked, this, &ContentWindow::requestAgain);
    connect(m_downloads, &DownloadList::stopSearchAsked, m_current, [this](RequestRun *run) {
        // The run in progress is stopped through CurrentRequest; any other run is stopped
        // directly.
        if (run == m_current->run())
            m_current->stop();
        else
            run->stop();
    });
    // A save's end, or the end of a search, may let a waiting request start.
    connect(m_downloads, &DownloadList::saveEnded, this, &ContentWindow::startWaiting,
            Qt::QueuedConnection);
    connect(m_current, &CurrentRequest::started, this, [this](RequestRun *run) {
        // Each run that starts gets its own connection, so the end of every search also tries to
        // start the next waiting address.
        connect(run, &RequestRun::finished, this, &ContentWindow::startWaiting,
                Qt::QueuedConnection);
    });
    connect(Downloads, &DownloadStrip::stopAsked, m_current, &CurrentRequest::stop);
    connect(Downloads, &DownloadStrip::retryAsked, m_request, [this](const QUrl &page) {
        // A retry writes the page back into the address box and requests it as a Download click
        // would.
        txtUrl->setText(page.toString());
        m_request->cmdDownload_Click();
    });
    m_tabs = new SiteTabs(s.state, s.pump, views, this);
    m_list = new RequestList(s.state, *m_request, s.messages, s.clipboard, s.pump, views, this);
    m_clipboardWatch = new ClipboardWatch(
        s.settings, s.clipboard,
        {&m_views->list, &m_views->clipboardWatch, &m_views->autoDownload, tmrClipBoard}, this);
    m_search = new VideoSearch(s.state, s.messages, s.connectivity, s.externalBrowser, s.pump,
                               TxtSearch, this);

    Skin->setHost(this);
    Skin->setAppState(&s.state);
    connect(cmdDownload, &DMSXpButton::Click, m_request, &DownloadRequest::cmdDownload_Click);
    connect(cmdSearch, &DMSXpButton::Click, m_search, &VideoSearch::cmdSearch_Click);
    connect(cmdGetFlvPlayer, &DMSXpButton::Click, this, [this] { m_topBar->GetFlvPlayer(); });
    for (int i = 0; i < FormatCount; ++i)
        connect(FileType[size_t(i)], &ImageButton::Click, m_tabs,
                [this, i] { m_tabs->FileType_Click(i); });
    connect(OptClipBoard, &SelectBox::Click, m_clipboardWatch, &ClipboardWatch::OptClipBoard_Click);
    connect(OptAutoDownload, &SelectBox::Click, m_clipboardWatch,
            &ClipboardWatch::OptAutoDownload_Click);
    for (int i = 0; i < 3; ++i)
        connect(cmdList[size_t(i)], &ImageButton::Click, m_list,
                [this, i] { m_list->cmdList_Click(i); });
    for (int i = 0; i < 2; ++i)
        connect(isButton1[size_t(i)], &ImageButton::Click, m_list,
                [this, i] { m_list->isButton1_Click(i); });
    connect(&s.saver, &MediaSaver::downloadStarted, Downloads, &DownloadStrip::track);
    // Each one-second CPU tick asks the frame to refresh its readout.
    connect(TmrCPU, &QTimer::timeout, &m_frame, &MainFrame::readoutTick);
}

void ContentWindow::Load()
{
    // An index of -1 leaves no list row chosen.
    List->setListIndex(-1);
    // Tab keys run 1 to 6 in this order. requestAgain and takeAddresses select tab site - 1, so a
    // site number of 1 is the first tab.
    Skin->AddTab(u"1"_s, tr("YouTube"));
    Skin->AddTab(u"2"_s, tr("Google"));
    Skin->AddTab(u"3"_s, tr("Break"));
    Skin->AddTab(u"4"_s, tr("Putfile"));
    Skin->AddTab(u"5"_s, tr("Dailymotion"));
    Skin->AddTab(u"6"_s, tr("Any site"));
    // The hidden icons' pixmaps are turned back into images for the ribbon's top buttons.
    const auto pictureOf = [](const QLabel *image) { return image->pixmap().toImage(); };
    // These keys "1" to "4" are the keys TopBarCommands::RunTopBarCommand acts on.
    Skin->AddTopButton(u"1"_s, tr("Check Connection"), pictureOf(ImgConnection));
    Skin->AddTopButton(u"2"_s, tr("Check For Updates"), pictureOf(ImgUpdate));
    Skin->AddTopButton(u"3"_s, tr("Feed Back"), pictureOf(ImgFeedBack));
    Skin->AddTopButton(u"4"_s, tr("Info"), pictureOf(ImgInfo));
    Skin->setCaption(tr("Reelcatch 2"));
    Skin->Refresh();
    // The keyboard's way to the top bar and the window buttons, named in their tool tips.
    const QKeySequence topKeys[] = {
        QKeySequence(Qt::ALT | Qt::Key_C), QKeySequence(Qt::ALT | Qt::Key_U),
        QKeySequence(Qt::ALT | Qt::Key_F), QKeySequence(Qt::ALT | Qt::Key_I)};
    for (int i = 0; i < 4; ++i)
        Skin->setTopButtonShortcut(i, topKeys[i]);
    Skin->setWindowButtonShortcuts(QKeySequence(Qt::CTRL | Qt::Key_M),
                                   QKeySequence(Qt::CTRL | Qt::Key_Q));
    // At start only the first format is enabled, and it is the only one moved to the chosen
    // position.
    for (int i = 0; i < FormatCount; ++i) {
        FileType[size_t(i)]->setEnabled(i == 0);
        m_views->formats[size_t(i)].setLeft(i == 0 ? ChosenLeft : UnchosenLeft);
    }
    // The options are restored before the clipboard timer starts, so its first tick sees the saved
    // settings.
    m_clipboardWatch->RestoreOptions();
    tmrClipBoard->start();
    TmrCPU->start();
    // The window is shown before it is activated, since activation only applies to a visible
    // window.
    show();
    activateWindow();
    // Typed text goes where a person expects it: into the address box.
    txtUrl->setFocus(Qt::OtherFocusReason);
}

void ContentWindow::ApplySiteTab(const QString &siteKey)
{
    m_tabs->ApplySiteTab(siteKey);
    // Typing goes to the address after a tab is picked by its key or a click; the tab
    // control keeps the focus a person gave it to walk the tabs with arrows.
    if (!Skin->hasFocus())
        txtUrl->setFocus(Qt::TabFocusReason);
}

void ContentWindow::RunTopBarCommand(const QString &id)
{
    m_topBar->RunTopBarCommand(id);
}

void ContentWindow::RunCategoryCommand(const QString &selectedSite, const QString &selectedCategory)
{
    m_topBar->RunCategoryCommand(selectedSite, selectedCategory);
}

void ContentWindow::OpenForumPage()
{
    m_topBar->OpenForumPage();
}

void ContentWindow::MinimiseWindow()
{
    m_frame.Minimise();
}

void ContentWindow::CloseProgram()
{
    m_frame.Close();
}

bool ContentWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate) {
        // Back from the page's window: the focus where it was, or the address box where
        // that control has gone (Show page hides once the search has ended).
        QWidget *back = m_focusBeforePage;
        // The saved widget is cleared at once, so later activations that do not follow the page's
        // window fall back to the current focus or the address box.
        m_focusBeforePage = nullptr;
        if (back && !back->isVisible())
            back = txtUrl;
        // With no saved widget, the focus is left alone unless nothing in the window has it.
        if (back)
            back->setFocus(Qt::ActiveWindowFocusReason);
        else if (!focusWidget())
            txtUrl->setFocus(Qt::ActiveWindowFocusReason);
    }
    // For start-up measurements: one line when the window is first painted.
    static bool reported = qEnvironmentVariableIsEmpty("REELCATCH_TRACE_STARTUP");
    // reported starts true when the environment variable is empty or unset, so the line is printed
    // only when it is set. Because the flag is static, it is printed at most once per process.
    if (!reported && event->type() == QEvent::Paint) {
        reported = true;
        // Flushed at once so that a timing tool reading stderr sees the line when the paint
        // happens.
        std::fputs("reelcatch: window exposed\n", stderr);
        std::fflush(stderr);
    }
    return QWidget::event(event);
}

void ContentWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The frame is told after Qt has handled the resize, so the content window's new size is
    // already in place.
    m_frame.contentResized();
}

void ContentWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Minimising does not resize the widget, so window state changes are passed to the frame as
    // well.
    if (event->type() == QEvent::WindowStateChange)
        m_frame.contentResized();
}

// Returns the address a drop would request, or the empty text when the drop holds no web address.
QString ContentWindow::droppedAddress(const QMimeData &data)
{
    const auto isWebPage = [](const QUrl &url) {
        const QString scheme = url.scheme().toLower();
        return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
    };
    // URL data is checked before text, and among several dropped links the first web page wins.
    for (const QUrl &url : data.urls()) {
        if (isWebPage(url))
            return url.toString();
    }
    // Text: its first line, if that is a web address with its scheme (plain words are no
    // address, though a browser would make one of them).
    const QString line = data.text().trimmed().section(u'\n', 0, 0).trimmed();
    // StrictMode makes a malformed address invalid instead of being repaired.
    return isWebPage(QUrl(line, QUrl::StrictMode)) ? line : QString();
}

void ContentWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // The drag is accepted only when the drop would give an address, so other drags show they
    // cannot land here.
    if (!droppedAddress(*event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ContentWindow::dropEvent(QDropEvent *event)
{
    const QString address = droppedAddress(*event->mimeData());
    if (address.isEmpty())
        return;
    // The drop is accepted before the address is handed on, so the drag source sees its action
    // succeed.
    event->acceptProposedAction();
    takeAddresses({address});
}

void ContentWindow::listAddress(const QString &address)
{
    // The duplicate check ignores case: an address already listed in any case is not added again.
    for (int i = 0; i < List->ListCount(); ++i) {
        if (List->List(i).compare(address, Qt::CaseInsensitive) == 0)
            return;
    }
    List->AddItem(address);
}

DownloadsWindow *ContentWindow::showDownloads()
{
    // The window is made once, on first use, with this window passed in, and kept. Later calls
    // only bring it back to the front.
    if (!m_downloadsWindow)
        m_downloadsWindow = new DownloadsWindow(*m_downloads, this);
    m_downloadsWindow->show();
    m_downloadsWindow->raise();
    m_downloadsWindow->activateWindow();
    // The table takes the focus so the keyboard works in the list straight away.
    m_downloadsWindow->table()->setFocus(Qt::OtherFocusReason);
    return m_downloadsWindow;
}

void ContentWindow::requestAgain(const RunTarget &target)
{
    // site counts from 1, so site 3 selects tab index 2; a site of 0 or less leaves the current
    // tab.
    if (target.site > 0)
        Skin->selectTab(target.site - 1);
    txtUrl->setText(target.page.toString());
    m_request->cmdDownload_Click();
}

void ContentWindow::startWaiting()
{
    // Nothing starts while a search runs or while MaxSaving saves are under way. Otherwise at most
    // one waiting address is taken per call, and the next end of a save or run calls again.
    if (m_current->searching() || m_downloads->savingCount() >= DownloadList::MaxSaving)
        return;
    if (const std::optional<RunTarget> next = m_downloads->takeWaiting())
        requestAgain(*next);
}

void ContentWindow::takeAddresses(const QStringList &addresses)
{
    // The window is restored, restacked and activated first, even when every address turns out
    // blank.
    if (isMinimized())
        showNormal();
    m_frame.restack();
    activateWindow();
    QStringList rest;
    for (const QString &address : addresses) {
        // Blank entries are dropped and the rest are trimmed.
        if (!address.trimmed().isEmpty())
            rest.append(address.trimmed());
    }
    if (rest.isEmpty())
        return;
    // While a page loads nothing is lost: the addresses wait in the list.
    if (ImgRed->isHidden() && !m_current->searching()) {
        // Only the first address is requested now, and only when no page is loading; every other
        // address goes to the list.
        const QString first = rest.takeFirst();
        // The tab of the address's site, as reelcatch-get chooses it: an address of none
        // of the five sites is tried on the Any site.
        int site = SiteCatalogue::siteForAddress(first.toLower());
        // site 0 means the address fits no known site. The fallback tab then comes from
        // anyPageSite, and a result of 0 or less leaves the tab as it is.
        if (site == 0)
            site = SiteCatalogue::anyPageSite();
        if (site > 0)
            Skin->selectTab(site - 1);
        txtUrl->setText(first);
        m_request->cmdDownload_Click();
    }
    // listAddress skips addresses already listed, ignoring case, so a repeated drop adds nothing
    // twice.
    for (const QString &address : rest)
        listAddress(address);
}
