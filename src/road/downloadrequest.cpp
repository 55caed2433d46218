#include "downloadrequest.h"

#include "appstate.h"
#include "browser.h"
#include "connectivity.h"
#include "currentrequest.h"
#include "downloadlist.h"
#include "engineaddress.h"
#include "eventpump.h"
#include "messageboxes.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QTimer>

using namespace Qt::StringLiterals;

void markEmpty(QWidget *box)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Base, QColor(255, 255, 128));
    box->setPalette(p);
}

int chosenFormat(const DownloadViews &views)
{
    for (int i = 0; i < FormatCount; ++i)
        if (views.FileType[size_t(i)]->Left() == ChosenLeft)
            return i;
    return -1;
}

void clearMark(QWidget *box)
{
    // Only the back colour goes back to what the box's window gives it (a skinned window
    // its own colour, not the system's); any other colour set on the box stays.
    const QWidget *holder = box->parentWidget();
    QPalette p = box->palette();
    p.setColor(QPalette::Base,
               (holder ? holder->palette() : QApplication::palette(box)).color(QPalette::Base));
    box->setPalette(p);
}

DownloadRequest::DownloadRequest(AppState &state, Browser &browser, CurrentRequest &request,
                                 MessageBoxes &messages, Connectivity &connectivity,
                                 EventPump &pump, const DownloadViews &views, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_browser(browser)
    , m_request(request)
    , m_messages(messages)
    , m_connectivity(connectivity)
    , m_pump(pump)
    , m_views(views)
{
    QLineEdit *box = m_views.txtUrl;
    connect(box, &QLineEdit::textChanged, this, [box] { clearMark(box); });
    connect(box, &QLineEdit::returnPressed, this, &DownloadRequest::cmdDownload_Click);
}

void DownloadRequest::cmdDownload_Click()
{
    QLineEdit *box = m_views.txtUrl;
    if (box->text().trimmed().isEmpty()) {
        box->setText(QString());
        m_pump.processEvents();
        markEmpty(box);
        return;
    }
    if (!ConfirmConnection(m_state, m_connectivity, m_messages))
        return;
    // Video ids are case-sensitive: the address stays as typed; only the site check and
    // the comparison with the list's entries ignore case.
    // Asked too while the page loads: the address box stays usable then.
    if ((m_state.RequestPending || m_request.loading()) &&
        m_messages.show(tr("The previous download request has been sent and we are waiting for "
                           "server response OR no direct download link found, Are you sure, you "
                           "want to abort previous download and start the new one?"),
                        tr("Attention..."), MsgIcon::Exclamation,
                        MsgButtons::YesNoCancel) != MsgAnswer::Yes)
        return;
    // Only web pages reach the hidden browser: an address of another scheme could run a
    // script in, or read files through, the page.
    const SiteRow *site = SiteCatalogue::site(m_state.SelectedSite);
    if ((site && !site->anyPage && !box->text().toLower().contains(site->AddressToken)) ||
        !engineAddress(box->text()).isValid()) {
        m_messages.show(tr("Please check the URL and selected TAB!"), tr("URL!"),
                        MsgIcon::Exclamation, MsgButtons::Ok);
        return;
    }
    if (m_list) {
        const QUrl page = engineAddress(box->text());
        if (const int saved = m_list->savedRowFor(page); saved >= 0) {
            const QString path = m_list->row(saved).path;
            const MsgAnswer answer = m_messages.show(
                tr("This video is saved already:\n%1").arg(path), tr("Already saved"),
                MsgIcon::Information, MsgButtons::OpenSaveAgain);
            if (answer == MsgAnswer::Yes)
                QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            if (answer != MsgAnswer::No)
                return;
        }
        // Saves beyond those that run at once wait their turn in the list.
        if (m_list->savingCount() >= DownloadList::MaxSaving) {
            m_list->addWaiting({page, m_state.SelectedSite, chosenFormat(m_views)});
            return;
        }
    }
    // The watcher must not tick while the browser is reset: it would take the stopped
    // browser for a page that has loaded (and send the script to the abandoned page) or
    // for a media download that has ended. StartPageLoad starts it again.
    QTimer *watcher = m_views.TmrWebGet;
    const bool watching = watcher->isActive();
    watcher->stop();
    // The request before lets go of the browser before it is reset; its download goes on.
    m_request.release();
    m_browser.Navigate(QString());
    m_pump.processEvents();
    m_browser.Stop();
    m_pump.processEvents();
    StartPageLoad(box->text());
    if (watching && !watcher->isActive())
        watcher->start(); // the box was emptied meanwhile: nothing new to watch
    const QString address = box->text();
    ListView *list = m_views.List;
    for (int i = 0; i < list->ListCount(); ++i)
        if (list->List(i).compare(address, Qt::CaseInsensitive) == 0)
            return;
    list->AddItem(address, 0);
}

void DownloadRequest::StartPageLoad(const QString &address)
{
    if (address.trimmed().isEmpty())
        return;
    const QUrl page = engineAddress(m_views.txtUrl->text());
    if (page.isValid()) {
        m_request.start({page, m_state.SelectedSite, chosenFormat(m_views)});
    }
    m_views.TmrWebGet->start();
    m_state.RequestPending = false;
    m_pump.processEvents();
}
