/*
 * Keeps one run at a time on the shared browser: start releases the previous run, builds the next,
 * announces it through started, then runs it. The QPointer clears itself when a run is deleted.
 */
#include "currentrequest.h"

CurrentRequest::CurrentRequest(Browser &browser, MediaSaver &saver, const RunOptions &options,
                               QObject *parent)
    : QObject(parent)
    , m_browser(browser)
    , m_saver(saver)
    , m_options(options)
{
}

void CurrentRequest::release()
{
    if (m_run)
        m_run->release();
}

RequestRun *CurrentRequest::start(const RunTarget &target)
{
    release();
    auto *run = new RequestRun(m_browser, m_saver, m_options, this);
    // A run lives until it has ended and a newer one has taken the browser.
    connect(run, &RequestRun::finished, run, [this, run] {
        if (run != m_run)
            run->deleteLater();
    });
    // A replaced run that has already ended is deleted at once; one still running is deleted when
    // its own finished arrives, since it is no longer current.
    if (m_run && m_run->phase() == RequestRun::Phase::Done)
        m_run->deleteLater();
    m_run = run;
    emit started(run);
    run->start(target);
    return run;
}

bool CurrentRequest::searching() const
{
    return m_run && (m_run->phase() == RequestRun::Phase::Loading ||
                     m_run->phase() == RequestRun::Phase::Finding);
}

void CurrentRequest::stop()
{
    if (!searching())
        return;
    m_run->stop();
    m_browser.Stop();
}
