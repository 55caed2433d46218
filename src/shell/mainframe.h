#pragma once

#include "shellservices.h"

#include <QObject>
#include <QPointF>
#include <QSize>
#include <array>
#include <memory>

class BorderWindow;
class ContainerWindow;
class ContentWindow;
class QWidget;
class SystemReadout;

// The three windows acting as one: start-up, dragging, sizing, minimising and closing.
class MainFrame final : public QObject {
    Q_OBJECT
public:
    explicit MainFrame(ShellServices services);
    ~MainFrame() override;

    // The container's load, the start-up sequence. False: the program must end now.
    bool Load();

    // Mouse press and move on the container or its caption label; positions in pixels
    // relative to the container.
    void DragPress(QPointF position);
    void DragFrame(Qt::MouseButtons buttons, QPointF position);
    // The window manager moves the container for the program (a system move, which
    // Wayland and the X11 window managers support): the others follow its moves.
    void systemMoveStarted();
    // A press on the frame has ended: the content window goes back on top, with the focus.
    void frameClicked();

    void containerResized();
    void containerMoved();
    void contentResized();
    void containerUnload();
    void Minimise();
    // Ends the program as the close button does. While a download runs it first asks;
    // No keeps the program running.
    void Close();
    // How long quitting waits for stopped live recordings to be finished into their files.
    static constexpr int FinishOnQuitMs = 30000;
    bool closing() const { return m_closing; }
    void readoutTick();

    // Keeps the three windows stacked in their order: the container at the bottom, the
    // border over it and the content window on top.
    void restack();
    // The content window's size for a container of the given size.
    static QSize contentSize(QSize containerSize);

    ContainerWindow *frmMain() const { return m_container.get(); }
    ContentWindow *frmInside() const { return m_content.get(); }
    BorderWindow *frmBorder() const { return m_border.get(); }

    // The container's pinned size in pixels, and the content window's offsets in twips.
    static constexpr int PinnedWidth = 670;
    static constexpr int PinnedHeight = 500;
    static constexpr int StartLeftOffset = 100;
    static constexpr int DragLeftOffset = 120;
    static constexpr int TopOffset = 380;

signals:
    // The program ends with this code (a failed version query, or the close button).
    void ended(int code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void closeWindows();
    void placeCompanions(int leftOffsetTwips);
    bool writeReadout();
    bool downloadRunning() const;
    void putSizeBack();
    std::array<QWidget *, 3> windows() const;

    // First of all: the stand-ins for missing fonts, before any window measures text.
    struct Fonts {
        Fonts();
    } m_fonts;
    ShellServices m_services;
    std::unique_ptr<SystemReadout> m_readout;
    std::unique_ptr<BorderWindow> m_border;
    std::unique_ptr<ContentWindow> m_content;
    std::unique_ptr<ContainerWindow> m_container;
    std::unique_ptr<QObject> m_stackingWatch;
    QPointF m_dragStart;
    int m_leftOffset = StartLeftOffset;
    bool m_loaded = false;
    bool m_closing = false;
    bool m_windowsClosed = false;
    bool m_askingToClose = false;
    bool m_sizeFixPending = false;
    // The content window's places the program asked for lately: a move to any other is
    // the window manager's, and the frame follows it.
    std::array<QPoint, 8> m_placedAt{};
    size_t m_nextPlaced = 0;
};
