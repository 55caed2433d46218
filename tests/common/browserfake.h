#pragma once

// The hidden browser's stand-in, for tests of the download road.
#include "browser.h"
#include "finder.h"
#include "sitecatalogue.h"

#include <QStringList>

using namespace Qt::StringLiterals;

class FakeBrowser;

// The Any site's finder as the fake browser has it: "Watch" before the page loads,
// "FindMedia" once it has; its search state is the browser's search.
class FakePageFinder final : public Finder {
public:
    explicit FakePageFinder(FakeBrowser &browser)
        : m_browser(browser)
    {
    }
    bool handles(const SiteRow *site) const override { return site && site->anyPage; }
    void prepare() override;
    void find(const RunTarget &) override;
    void stop() override {}
    Search search() const override;
    QString rejection() const override;

private:
    FakeBrowser &m_browser;
};

// Records every call as "Navigate(<address>)", "Script(<name>)" for an extraction
// script, "Stop", "GoHome", "Refresh", and the page finder's "Watch" and "FindMedia", also
// into a shared trace when one is given. The page finder's search is search.
// Busy answers from busyAnswers in turn, then from busy. With followLoads, busy follows
// the calls as a real browser's would: a page load or reload makes it busy, Stop idle.
class FakeBrowser final : public Browser {
public:
    void Navigate(const QString &address) override
    {
        const ExtractionScript *script = SiteCatalogue::scriptByAddress(address);
        record(script ? u"Script("_s + script->name + u')' : u"Navigate("_s + address + u')');
        if (followLoads && !script && !address.isEmpty())
            busy = true;
    }
    void Stop() override
    {
        record(u"Stop"_s);
        if (followLoads)
            busy = false;
    }
    void GoHome() override
    {
        record(u"GoHome"_s);
        if (followLoads)
            busy = true;
    }
    void Refresh() override
    {
        record(u"Refresh"_s);
        if (followLoads)
            busy = true;
    }
    bool Busy() override { return busyAnswers.isEmpty() ? busy : busyAnswers.takeFirst(); }
    Finder *pageFinder() override { return &finder; }
    LoadFailure loadFailure() const override { return failure; }

    void record(const QString &call)
    {
        calls.append(call);
        if (trace)
            trace->append(call);
    }

    QStringList calls;
    Finder::Search search = Finder::Search::None;
    QString refusal;
    QList<bool> busyAnswers;
    bool busy = false;
    LoadFailure failure; // what loadFailure() tells
    bool followLoads = false;
    QStringList *trace = nullptr;
    FakePageFinder finder{*this};
};

inline void FakePageFinder::prepare()
{
    m_browser.record(u"Watch"_s);
}

inline void FakePageFinder::find(const RunTarget &)
{
    m_browser.record(u"FindMedia"_s);
}

inline Finder::Search FakePageFinder::search() const
{
    return m_browser.search;
}

inline QString FakePageFinder::rejection() const
{
    return m_browser.refusal;
}
