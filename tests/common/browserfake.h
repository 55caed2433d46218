#pragma once

// The hidden browser's stand-in, for tests of the download road.
#include "browser.h"
#include "sitecatalogue.h"

#include <QStringList>

using namespace Qt::StringLiterals;

// Records every call as "Navigate(<address>)", "Script(<name>)" for an extraction
// script, "Stop", "GoHome", "Refresh", "Watch", "FindMedia" or "ShowPage", also into a
// shared trace when one is given. SearchState answers search.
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
    void WatchNextPage(bool watch) override { record(watch ? u"Watch"_s : u"Unwatch"_s); }
    void FindMedia() override { record(u"FindMedia"_s); }
    Search SearchState() override { return search; }
    QString SearchRefusal() override { return refusal; }
    void ShowPage() override { record(u"ShowPage"_s); }

    QStringList calls;
    Search search = Search::None;
    QString refusal;
    QList<bool> busyAnswers;
    bool busy = false;
    bool followLoads = false;
    QStringList *trace = nullptr;

private:
    void record(const QString &call)
    {
        calls.append(call);
        if (trace)
            trace->append(call);
    }
};
