#pragma once

#include "browser.h"
#include "pagewindow.h"

#include <QObject>
#include <QPointer>
#include <memory>

class MessageBoxes;
class WebEngineBrowser;

// The hidden browser of the window. The engine takes a while to start, so it is made
// after the window is shown (start()), or at the first call that needs it, whichever
// comes first. What the engine tells is passed on as it comes. A page that died of its
// memory use says so in a box. On the Any site the page being searched can be shown to a
// person (ShowPage()); while it is, or while one of the page's messages is up, the
// request's time does not run out.
class LazyBrowser final : public Browser {
    Q_OBJECT
public:
    explicit LazyBrowser(MessageBoxes &alerts, QObject *parent = nullptr);
    ~LazyBrowser() override;

    void start();
    WebEngineBrowser *engine() const { return m_engine.get(); }

    void Navigate(const QString &address) override;
    void Stop() override;
    void GoHome() override;
    void Refresh() override;
    bool Busy() override;
    void EndPage() override;
    Finder *pageFinder() override;
    bool heldByPerson() override;
    LoadFailure loadFailure() const override;

    // Shows the page being searched in a window of its own; nothing when no search is
    // under way. The window closes itself when the search ends.
    void ShowPage();
    PageWindow *pageWindow() const { return m_pageWindow; }

private:
    MessageBoxes &m_alerts;
    std::unique_ptr<WebEngineBrowser> m_engine;
    QPointer<PageWindow> m_pageWindow;
};
