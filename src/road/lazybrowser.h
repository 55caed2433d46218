#pragma once

#include "browser.h"

#include <QObject>
#include <memory>

class MediaSaver;
class MessageBoxes;
class WebEngineBrowser;

// The hidden browser of the window. The engine takes a while to start, so it is made
// after the window is shown (start()), or at the first call that needs it, whichever
// comes first. Media the browser reaches goes to the saver.
class LazyBrowser final : public QObject, public Browser {
    Q_OBJECT
public:
    LazyBrowser(MessageBoxes &alerts, MediaSaver &saver, QObject *parent = nullptr);
    ~LazyBrowser() override;

    void start();
    WebEngineBrowser *engine() const { return m_engine.get(); }

    void Navigate(const QString &address) override;
    void Stop() override;
    void GoHome() override;
    void Refresh() override;
    bool Busy() override;

private:
    MessageBoxes &m_alerts;
    MediaSaver &m_saver;
    std::unique_ptr<WebEngineBrowser> m_engine;
};
