/*
 * Shows a page the caller passes in, in a top-level window with a wrapped hint bar above it,
 * titled after the page and closed by Escape. A close comes one of two ways: finish() sets
 * m_finished before closing, so closeEvent says nothing, while any other close (Escape, the
 * window's own close button) emits closedByPerson. The page's destruction also leads to finish().
 */
#include "pagewindow.h"

#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

PageWindow::PageWindow(QWebEnginePage *page, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_view(new QWebEngineView(this))
{
    // Every close, whether by a person or through finish(), also deletes the window, so a pointer
    // kept to it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("pageWindow"));
    auto *hint = new QLabel(
        tr("Click through what hides the video (a consent, an age question, a play button). "
           "This window closes itself when the video is found."),
        this);
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    hint->setContentsMargins(8, 6, 8, 6);
    // The hint bar in the program's own colours, whatever the system's theme.
    QPalette bar = hint->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        bar.setColor(group, QPalette::Window, QColor(0xFF, 0xF8, 0xD8));
        bar.setColor(group, QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    }
    hint->setPalette(bar);
    hint->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(hint);
    layout->addWidget(m_view, 1);
    m_view->setPage(page);
    m_view->setAccessibleName(tr("Video page"));
    // A screen reader gets the same instructions as the hint bar shows.
    m_view->setAccessibleDescription(hint->text());
    m_view->setFocusPolicy(Qt::StrongFocus);
    // Focusing the window hands the focus to the view, so keys go to the page.
    setFocusProxy(m_view);
    // An untitled page gives a fixed title; otherwise the page's title comes first. It is called
    // once here so that the window has a title before any titleChanged arrives.
    const auto title = [this, page] {
        const QString pageTitle = page->title();
        setWindowTitle(pageTitle.isEmpty() ? tr("Video page - Reelcatch")
                                           : tr("%1 - Reelcatch").arg(pageTitle));
    };
    title();
    connect(page, &QWebEnginePage::titleChanged, this, title);
    // The page goes with its engine: nothing is left to show.
    connect(page, &QObject::destroyed, this, &PageWindow::finish);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // close() goes through closeEvent with m_finished still false, so Escape counts as the
    // person's close.
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    resize(1000, 720);
}

// The view lets the page go without deleting it: it is not the page's owner.
PageWindow::~PageWindow() = default;

void PageWindow::showAndRaise()
{
    show();
    raise();
    activateWindow();
    m_view->setFocus(Qt::OtherFocusReason);
}

void PageWindow::finish()
{
    // Set before close() so that closeEvent emits nothing.
    m_finished = true;
    close();
}

void PageWindow::closeEvent(QCloseEvent *event)
{
    // Only a close not started by finish() is reported, and the close is accepted either way.
    if (!m_finished)
        emit closedByPerson();
    event->accept();
}
