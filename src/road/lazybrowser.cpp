#include "lazybrowser.h"

#include "mediasaver.h"
#include "webenginebrowser.h"

LazyBrowser::LazyBrowser(MessageBoxes &alerts, MediaSaver &saver, QObject *parent)
    : QObject(parent)
    , m_alerts(alerts)
    , m_saver(saver)
{
}

LazyBrowser::~LazyBrowser() = default;

void LazyBrowser::start()
{
    if (m_engine)
        return;
    m_engine = std::make_unique<WebEngineBrowser>(m_alerts);
    connect(m_engine.get(), &WebEngineBrowser::mediaRequested, &m_saver, &MediaSaver::start);
}

void LazyBrowser::Navigate(const QString &address)
{
    start();
    m_engine->Navigate(address);
}

void LazyBrowser::Stop()
{
    if (m_engine)
        m_engine->Stop();
}

void LazyBrowser::GoHome()
{
    start();
    m_engine->GoHome();
}

void LazyBrowser::Refresh()
{
    if (m_engine)
        m_engine->Refresh();
}

bool LazyBrowser::Busy()
{
    return m_engine && m_engine->Busy();
}
