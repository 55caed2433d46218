#include "mainframe.h"

#include "appstate.h"
#include "contentwindow.h"
#include "messageboxes.h"
#include "systemreadout.h"
#include "translucency.h"
#include "twips.h"
#include "windows.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QTime>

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
    m_content->raise();
    m_content->activateWindow();
    return true;
}

void MainFrame::placeCompanions(int leftOffsetTwips)
{
    const QPoint origin = m_container->pos();
    m_content->move(origin +
                    QPoint(twipsToNearestPixel(leftOffsetTwips), twipsToNearestPixel(TopOffset)));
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
        m_container->move(m_container->pos() + delta.toPoint());
        placeCompanions(DragLeftOffset);
    }
    m_content->raise();
    m_content->activateWindow();
}

void MainFrame::containerResized()
{
    const QSize size = m_container->size();
    m_content->resize(size.width() - twipsToNearestPixel(250),
                      size.height() - twipsToNearestPixel(550));
    m_content->Label1->resize(m_content->size());
    // The picture first: the border's colour key is taken from what it shows.
    m_border->Image2->resize(size);
    m_border->resize(size);
}

void MainFrame::contentResized()
{
    if (!m_loaded || m_closing)
        return;
    m_container->show();
    m_border->show();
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
    m_closing = true;
    m_content->close();
    m_border->close();
    m_container->close();
}

void MainFrame::readoutTick()
{
    if (!writeReadout())
        emit ended(1);
}
