#include "scriptfinder.h"

#include "browser.h"
#include "sitecatalogue.h"

#include <utility>

using namespace Qt::StringLiterals;

ScriptFinder::ScriptFinder(Browser &browser, QObject *parent)
    : Finder(parent)
    , m_browser(browser)
{
    connect(&m_browser, &Browser::scriptNavigated, this, [this](MediaRequest request) {
        if (m_extension.isEmpty())
            return;
        // The format is the script's: the server never names the file.
        request.extension = std::exchange(m_extension, {});
        emit found(request);
    });
}

bool ScriptFinder::handles(const SiteRow *site) const
{
    return site && !site->anyPage;
}

void ScriptFinder::find(const RunTarget &target)
{
    // No format chosen, or one the site has no script for: nothing is sent, and the
    // request waits until its time runs out.
    const ExtractionScript *script = SiteCatalogue::script(target.site, target.format);
    if (!script)
        return;
    m_extension = script->extension;
    m_browser.Navigate(script->address);
}

QString ScriptFinder::loadEnded(Browser::LoadResult result, const QString &errorText) const
{
    // The script's own navigation is stopped before it is sent and ends as "stopped";
    // anything else means it led nowhere the saver could go.
    if (result == Browser::LoadResult::Failed)
        return u"The video could not be loaded: "_s + errorText;
    if (result == Browser::LoadResult::Succeeded)
        return u"The video address led to a web page, not a file"_s;
    return {};
}

void ScriptFinder::stop()
{
    m_extension.clear();
}
