/*
 * Handles the list's buttons by index and the two example buttons, which both end in
 * DownloadRequest's cmdDownload_Click. The busy light (ImgRed, shown by PageWatcher while the
 * browser is busy) is the test for busy: while it shows, "Get" and the example buttons only show a
 * message and change nothing. "Del" and "Clr" work whether busy or not.
 */
#include "requestlist.h"

#include "appstate.h"
#include "clipboardtext.h"
#include "downloadrequest.h"
#include "eventpump.h"
#include "messageboxes.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

RequestList::RequestList(AppState &state, DownloadRequest &request, MessageBoxes &messages,
                         ClipboardText &clipboard, EventPump &pump, const DownloadViews &views,
                         QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_request(request)
    , m_messages(messages)
    , m_clipboard(clipboard)
    , m_pump(pump)
    , m_views(views)
{
}

QString RequestList::exampleAddress(int Index)
{
    // Index 0 gives the first example; any other index gives the second, and exampleSite pairs
    // them the same way.
    return Index == 0 ? u"http://www.youtube.com/watch?v=I4RyXuMtzK4"_s
                      : u"http://video.google.com/videoplay?docid=-8885711635322743711"_s;
}

int RequestList::exampleSite(int Index)
{
    return Index == 0 ? 1 : 2;
}

void RequestList::busyMessage()
{
    m_messages.show(u"Previous download is in Progress"_s, u"Busy..."_s, MsgIcon::Exclamation,
                    MsgButtons::Ok);
}

void RequestList::cmdList_Click(int Index)
{
    ListView *list = m_views.List;
    // An empty list makes every button do nothing, without even the "choose" message.
    if (list->ListCount() == 0)
        return;
    const auto chooseFirst = [this] {
        m_messages.show(u"Please choose a url from list and try again!"_s, u"Attention..."_s,
                        MsgIcon::Exclamation, MsgButtons::Ok);
    };
    switch (Index) {
    case 0:
        if (list->ListIndex() < 0) {
            chooseFirst();
        } else if (m_views.ImgRed->isHidden()) {
            m_views.txtUrl->setText(list->List(list->ListIndex()));
            m_request.cmdDownload_Click();
        } else {
            busyMessage();
        }
        break;
    case 1:
        if (list->ListIndex() < 0) {
            chooseFirst();
            break;
        }
        // So that the clipboard watch cannot bring the address straight back.
        m_clipboard.setText(QString());
        list->RemoveItem(list->ListIndex());
        break;
    case 2:
        // Only a Yes clears the list; No leaves it as it was.
        if (m_messages.show(u"Clear entire list! are you sure?"_s, u"Attention..."_s,
                            MsgIcon::Exclamation, MsgButtons::YesNo) == MsgAnswer::Yes)
            list->Clear();
        break;
    default:
        break;
    }
}

void RequestList::isButton1_Click(int Index)
{
    // Checked before the address box is touched, so a running request keeps its address.
    if (!m_views.ImgRed->isHidden()) {
        busyMessage();
        return;
    }
    m_views.txtUrl->setText(exampleAddress(Index));
    m_pump.processEvents();
    // The site comes from exampleSite, not from the address, and is set before the request is
    // made.
    m_state.SelectedSite = exampleSite(Index);
    m_pump.processEvents();
    m_request.cmdDownload_Click();
    m_pump.processEvents();
    m_pump.processEvents();
}
