#include "mainframe.h"

#include "appstate.h"
#include "contentwindow.h"
#include "currentrequest.h"
#include "download.h"
#include "mediasaver.h"
#include "messageboxes.h"
#include "programicon.h"
#include "systemreadout.h"
#include "translucency.h"
#include "twips.h"
#include "windows.h"
#include "x11hints.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMoveEvent>
#include <QTime>
#include <QTimer>
#include <QtMath>

#include <algorithm>

using namespace Qt::StringLiterals;

// The window's fonts are the classic Windows ones; where they are missing, fonts of the
// same build stand in (Verdana's metrics are DejaVu Sans's; Tahoma and MS Sans Serif are
// narrow, like Arial and Liberation Sans), so that captions fit where they were placed.
MainFrame::Fonts::Fonts()
{
    const QStringList narrow = {u"Liberation Sans"_s, u"Arial"_s, u"DejaVu Sans"_s};
    QFont::insertSubstitutions(u"Tahoma"_s, narrow);
    QFont::insertSubstitutions(u"MS Sans Serif"_s, narrow);
    QFont::insertSubstitutions(u"Verdana"_s, {u"DejaVu Sans"_s});
}

MainFrame::MainFrame(ShellServices services)
    : m_fonts()
    , m_services(services)
    , m_readout(std::make_unique<SystemReadout>(services.systemInfo, services.messages))
    , m_border(std::make_unique<BorderWindow>())
    , m_content(std::make_unique<ContentWindow>(services, *this))
    , m_container(std::make_unique<ContainerWindow>(*this))
{
    // Stored at its client area's place; the size is what pinning will keep.
    m_container->setGeometry(twipsToNearestPixel(2490), twipsToNearestPixel(1590), PinnedWidth,
                             PinnedHeight);
    // The border's picture, stretched to the frame, draws its edge several pixels thick
    // over the container: the readout starts below that band, or its top line is cut.
    const int band = qCeil(double(PinnedHeight) / BorderWindow::borderPicture().height());
    m_container->Label1->move(m_container->Label1->x(), band);
    const QIcon icon = ProgramIcon();
    // The program's other windows too: its message boxes, the page shown for Show page.
    QGuiApplication::setWindowIcon(icon);
    for (QWidget *window : windows()) {
        window->setWindowIcon(icon);
        // Closing any of them through the desktop ends the program as the close button does.
        window->installEventFilter(this);
    }
}

std::array<QWidget *, 3> MainFrame::windows() const
{
    return {m_container.get(), m_border.get(), m_content.get()};
}

MainFrame::~MainFrame()
{
    m_closing = true;
}

bool MainFrame::writeReadout()
{
    const std::optional<QString> line = m_readout->Line(QTime::currentTime());
    if (!line)
        return false;
    m_container->Label1->setText(*line);
    m_container->Label1->adjustSize();
    return true;
}

bool MainFrame::Load()
{
    if (!writeReadout())
        return false;
    m_services.state.RequestPending = false;
    m_services.state.SelectedSite = 1;
    m_content->Load();
    m_border->show();
    SetTranslucent2(m_border.get(), 150, m_services.messages);
    SetTranslucent(m_container.get(), 60, m_services.messages);
    placeCompanions(StartLeftOffset);
    m_services.state.PrevWndProc =
        WindowSizeLimits{m_container->minimumSize(), m_container->maximumSize()};
    m_container->setFixedSize(PinnedWidth, PinnedHeight);
    m_loaded = true;
    m_container->show();
    restack();
    m_content->activateWindow();
    m_stackingWatch = WatchStacking([this] {
        // Raised alone by the window manager (a taskbar click on the window that has the
        // keyboard already, a pager): the frame comes back under it.
        if (m_loaded && !m_closing && m_content->isVisible() && !m_content->isMinimized() &&
            !StackedTogether({m_container.get(), m_border.get(), m_content.get()}))
            restack();
    });
    return true;
}

void MainFrame::restack()
{
    // Under the content window, the container lowest: asked of the window manager where
    // there is one that restacks on request, else raised in turn.
    if (StackUnder(m_container.get(), m_content.get()) &&
        StackUnder(m_border.get(), m_content.get()))
        return;
    for (QWidget *window : windows()) {
        if (window->isVisible())
            window->raise();
    }
}

void MainFrame::placeCompanions(int leftOffsetTwips)
{
    const QPoint origin = m_container->pos();
    const QPoint place =
        origin + QPoint(twipsToNearestPixel(leftOffsetTwips), twipsToNearestPixel(TopOffset));
    m_placedAt[m_nextPlaced] = place;
    m_nextPlaced = (m_nextPlaced + 1) % m_placedAt.size();
    m_content->move(place);
    m_border->move(origin);
}

void MainFrame::DragPress(QPointF position)
{
    m_dragStart = position;
}

void MainFrame::DragFrame(Qt::MouseButtons buttons, QPointF position)
{
    if (buttons == Qt::LeftButton) {
        const QPointF delta = position - m_dragStart;
        m_leftOffset = DragLeftOffset;
        m_container->move(m_container->pos() + delta.toPoint());
        placeCompanions(DragLeftOffset);
    }
    m_content->raise();
    m_content->activateWindow();
}

void MainFrame::systemMoveStarted()
{
    m_leftOffset = DragLeftOffset;
    placeCompanions(DragLeftOffset);
    m_content->raise();
}

void MainFrame::frameClicked()
{
    if (!m_loaded || m_closing)
        return;
    restack();
    // Asked only when needed: a window manager takes a request for the window that is
    // active already as one to steal the focus, and marks it as wanting attention.
    if (!m_content->isActiveWindow())
        m_content->activateWindow();
}

void MainFrame::containerMoved()
{
    // However the container moved (a drag, a system move, the window manager placing
    // it), the others keep their places on it.
    if (m_loaded && !m_closing)
        placeCompanions(m_leftOffset);
}

QSize MainFrame::contentSize(QSize containerSize)
{
    return {containerSize.width() - twipsToNearestPixel(250),
            containerSize.height() - twipsToNearestPixel(550)};
}

void MainFrame::containerResized()
{
    const QSize size = m_container->size();
    if (m_loaded && size != QSize(PinnedWidth, PinnedHeight)) {
        // The window manager or another client resized it despite the fixed size it
        // asks for: put the size back, and leave the others as they are.
        putSizeBack();
        return;
    }
    // Fixed sizes, so that a window manager offers no resizing of the others either.
    m_content->setFixedSize(contentSize(size));
    m_content->Label1->resize(m_content->size());
    // The picture first: the border's colour key is taken from what it shows.
    m_border->Image2->resize(size);
    m_border->setFixedSize(size);
}

void MainFrame::putSizeBack()
{
    if (m_sizeFixPending)
        return;
    m_sizeFixPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_sizeFixPending = false;
            if (m_closing)
                return;
            const QSize pinned(PinnedWidth, PinnedHeight);
            m_container->resize(pinned);
            m_border->resize(pinned);
            m_content->resize(contentSize(pinned));
        },
        Qt::QueuedConnection);
}

void MainFrame::contentResized()
{
    if (!m_loaded || m_closing)
        return;
    if (m_content->size() != contentSize(m_container->size()))
        putSizeBack();
    // Minimised by any means (the taskbar, the window manager's keys): the others go with
    // it; restored: they come back, stacked under it.
    if (m_content->isMinimized()) {
        m_container->hide();
        m_border->hide();
        return;
    }
    m_container->show();
    m_border->show();
    restack();
}

bool MainFrame::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Close:
        if (!m_closing) {
            // A close from outside (the taskbar, Alt+F4): the program's own way to end,
            // with its question, once the close at hand is refused.
            event->ignore();
            QMetaObject::invokeMethod(this, &MainFrame::Close, Qt::QueuedConnection);
            return true;
        }
        break;
    case QEvent::Resize:
        // The border follows the container's size alone.
        if (watched == m_border.get() && m_loaded && !m_closing &&
            m_border->size() != m_container->size())
            putSizeBack();
        break;
    case QEvent::WindowActivate:
        // Raised by the window manager (a click, the taskbar): the others come along.
        if (watched == m_content.get() && m_loaded && !m_closing && !m_content->isMinimized())
            restack();
        // The frame is no place for the keyboard: the content window takes it back.
        if (watched != m_content.get() && m_loaded && !m_closing && !m_content->isMinimized())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_closing)
                        m_content->activateWindow();
                },
                Qt::QueuedConnection);
        break;
    case QEvent::Move:
        // Moved by the window manager (its keys, its window list): the frame goes along.
        if (watched == m_content.get() && m_loaded && !m_closing && !m_content->isMinimized()) {
            const QPoint at = static_cast<QMoveEvent *>(event)->pos();
            if (std::find(m_placedAt.begin(), m_placedAt.end(), at) == m_placedAt.end())
                m_container->move(
                    at - QPoint(twipsToNearestPixel(m_leftOffset), twipsToNearestPixel(TopOffset)));
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool MainFrame::downloadRunning() const
{
    return !m_services.saver.running().isEmpty();
}

void MainFrame::Minimise()
{
    m_content->showMinimized();
    m_container->hide();
    m_border->hide();
}

void MainFrame::containerUnload()
{
    if (const std::optional<WindowSizeLimits> &prev = m_services.state.PrevWndProc) {
        m_container->setMinimumSize(prev->minimum);
        m_container->setMaximumSize(prev->maximum);
    }
    m_closing = true;
    // A page's message may be up: it goes with the program.
    m_services.messages.closePageMessages();
    emit ended(0);
}

void MainFrame::Close()
{
    if (m_closing || m_askingToClose)
        return;
    const CurrentRequest *request = m_content->currentRequest();
    const bool searching = request && request->searching();
    if (downloadRunning() || searching) {
        m_askingToClose = true;
        const MsgAnswer answer = m_services.messages.show(
            downloadRunning() ? tr("A download is still running. Stop it and quit?")
                              : tr("The video is still being looked for. Stop looking and quit?"),
            QString(), MsgIcon::Exclamation, MsgButtons::YesNo);
        m_askingToClose = false;
        if (answer != MsgAnswer::Yes || m_closing)
            return;
    }
    m_closing = true;
    // Quitting keeps each unfinished ".part" for the next run.
    m_services.saver.stopAll();
    // A live recording that is stopped is finished into its file, which takes a moment:
    // the windows close once that is written, or after a while whatever happens.
    const QList<Download *> finishing = m_services.saver.running();
    if (finishing.isEmpty()) {
        closeWindows();
        return;
    }
    for (Download *d : finishing) {
        const auto ended = [this] {
            if (m_services.saver.running().isEmpty())
                closeWindows();
        };
        connect(d, &Download::finished, this, ended);
        connect(d, &Download::failed, this, ended);
    }
    QTimer::singleShot(FinishOnQuitMs, this, &MainFrame::closeWindows);
}

void MainFrame::closeWindows()
{
    if (m_windowsClosed)
        return;
    m_windowsClosed = true;
    m_content->close();
    m_border->close();
    m_container->close();
}

void MainFrame::readoutTick()
{
    if (!writeReadout())
        emit ended(1);
}
