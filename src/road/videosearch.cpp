/*
 * Opens the selected site's search page for the words in the box, reached by a click or by Return
 * in the box. Empty words, or a site without a search prefix, only mark the box. Otherwise the
 * connection is confirmed first, and then the address is built as prefix, encoded words and
 * suffix.
 */
#include "videosearch.h"

#include "appstate.h"
#include "connectivity.h"
#include "downloadviews.h"
#include "eventpump.h"
#include "externalbrowser.h"
#include "sitecatalogue.h"

#include <QLineEdit>
#include <QUrl>

VideoSearch::VideoSearch(AppState &state, MessageBoxes &messages, Connectivity &connectivity,
                         ExternalBrowser &browser, EventPump &pump, QLineEdit *TxtSearch,
                         QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_messages(messages)
    , m_connectivity(connectivity)
    , m_browser(browser)
    , m_pump(pump)
    , m_box(TxtSearch)
{
    // Each change of the text clears the box's mark.
    connect(m_box, &QLineEdit::textChanged, this, [this] { clearMark(m_box); });
    connect(m_box, &QLineEdit::returnPressed, this, &VideoSearch::cmdSearch_Click);
}

void VideoSearch::cmdSearch_Click()
{
    // Text made only of spaces counts as empty: the box is emptied, then marked.
    if (m_box->text().trimmed().isEmpty()) {
        m_box->setText(QString());
        m_pump.processEvents();
        markEmpty(m_box);
        return;
    }
    const SiteRow *row = SiteCatalogue::site(m_state.SelectedSite);
    // The Any site has no search page: the box is marked, as for an empty search, and
    // nothing is opened.
    if (row && row->SearchPrefix.isEmpty()) {
        markEmpty(m_box);
        return;
    }
    // A refused connection ends the search with nothing opened.
    if (!ConfirmConnection(m_state, m_connectivity, m_messages))
        return;
    // An unknown site (null row) gets through the check but opens nothing.
    if (row)
        m_browser.OpenInExternalBrowser(
            row->SearchPrefix + QString::fromLatin1(QUrl::toPercentEncoding(m_box->text())) +
                row->SearchSuffix,
            true);
}
