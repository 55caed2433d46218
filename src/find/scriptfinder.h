#pragma once

#include "finder.h"

// The five sites: the site's extraction script for the chosen format runs in the loaded
// page and sends the browser on to the media, which the browser stops and hands over.
class ScriptFinder final : public Finder {
    Q_OBJECT
public:
    explicit ScriptFinder(Browser &browser, QObject *parent = nullptr);

    bool handles(const SiteRow *site) const override;
    void find(const RunTarget &target) override;
    void stop() override;
    bool alertEndsSearch() const override { return true; }
    QString loadEnded(Browser::LoadResult result, const QString &errorText) const override;

private:
    Browser &m_browser;
    QString m_extension; // of the script sent; empty while none is
};
