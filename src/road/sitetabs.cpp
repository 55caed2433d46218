/*
 * Keeps AppState's selected site and the format buttons in step: ApplySiteTab enables each button
 * as the site's row says and moves the row's chosen format left. FileType_Click moves only the
 * clicked one, repainting as it goes.
 */
#include "sitetabs.h"

#include "appstate.h"
#include "eventpump.h"

SiteTabs::SiteTabs(AppState &state, EventPump &pump, const DownloadViews &views, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_pump(pump)
    , m_views(views)
{
}

void SiteTabs::ApplySiteTab(const QString &key)
{
    // A key that is not a number sets SelectedSite to 0; an unknown site leaves the buttons as
    // they were.
    m_state.SelectedSite = key.toInt();
    const SiteRow *row = SiteCatalogue::site(m_state.SelectedSite);
    if (!row)
        return;
    for (int i = 0; i < FormatCount; ++i) {
        FormatButtonView *button = m_views.FileType[size_t(i)];
        button->setEnabled(row->enabledFormats[size_t(i)]);
        button->setLeft(i == row->chosenFormat ? ChosenLeft : UnchosenLeft);
    }
}

void SiteTabs::FileType_Click(int Index)
{
    for (int i = 0; i < FormatCount; ++i) {
        FormatButtonView *button = m_views.FileType[size_t(i)];
        button->setLeft(i == Index ? ChosenLeft : UnchosenLeft);
        button->Refresh();
        m_pump.processEvents();
    }
}
