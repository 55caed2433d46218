#pragma once

#include "requestrun.h"

#include <QObject>
#include <QPointer>

class Browser;
class MediaSaver;

// How the window runs its requests: the finder starts when the page watcher has seen the
// load, a page that needs a person waits for Show page, and a stalled download is shown,
// not ended.
inline RunOptions windowRunOptions()
{
    RunOptions options;
    options.findWhenLoaded = false;
    options.waitForPerson = true;
    return options;
}

// The window's request: one run at a time looks at the hidden browser. A newer request
// releases the one before, whose download, if it started one, goes on to its end.
class CurrentRequest final : public QObject {
    Q_OBJECT
public:
    CurrentRequest(Browser &browser, MediaSaver &saver, const RunOptions &options,
                   QObject *parent = nullptr);

    // The browser is about to be reset for a new request: the run looking at it lets go.
    void release();
    RequestRun *start(const RunTarget &target);
    RequestRun *run() const { return m_run; }
    // The run loads its page or looks for its video: no download of it runs yet.
    bool searching() const;
    // The run's page is still loading.
    bool loading() const { return m_run && m_run->phase() == RequestRun::Phase::Loading; }
    // A person's Stop of the search: the run ends stopped and the browser stops the page.
    void stop();

signals:
    void started(RequestRun *run);

private:
    Browser &m_browser;
    MediaSaver &m_saver;
    RunOptions m_options;
    QPointer<RequestRun> m_run;
};
