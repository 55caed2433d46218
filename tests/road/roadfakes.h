#pragma once

// Fakes of the seams the download road takes, and the road itself: the content window's
// controls placed and wired as the window does it, over those fakes.

#include "../common/browserfake.h"
#include "../common/fakes.h"

#include "appstate.h"
#include "browser.h"
#include "checklistbox.h"
#include "clipboardtext.h"
#include "controlviews.h"
#include "currentrequest.h"
#include "downloadrequest.h"
#include "eventpump.h"
#include "imagebutton.h"
#include "mediasaver.h"
#include "pagewatcher.h"
#include "requestlist.h"
#include "settingsstore.h"
#include "sitecatalogue.h"
#include "sitetabs.h"
#include "twips.h"

#include <QLineEdit>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

inline QStringList describeBoxes(const QList<ShownBox> &boxes)
{
    QStringList out;
    for (const ShownBox &box : boxes)
        out.append(describeBox(box));
    return out;
}

inline QStringList expectedBoxes(const QStringList &names)
{
    static const QMap<QString, ShownBox> known = {
        {u"connection"_s,
         {u"There is no active connection, continue anyway?"_s, u"Continue?"_s,
          MsgIcon::Exclamation, MsgButtons::YesNo}},
        {u"abort"_s,
         {u"The previous download request has been sent and we are waiting for server response "
          "OR no direct download link found, Are you sure, you want to abort previous download "
          "and start the new one?"_s,
          u"Attention..."_s, MsgIcon::Exclamation, MsgButtons::YesNoCancel}},
        {u"url"_s,
         {u"Please check the URL and selected TAB!"_s, u"URL!"_s, MsgIcon::Exclamation,
          MsgButtons::Ok}},
        {u"choose"_s,
         {u"Please choose a url from list and try again!"_s, u"Attention..."_s,
          MsgIcon::Exclamation, MsgButtons::Ok}},
        {u"busy"_s,
         {u"Previous download is in Progress"_s, u"Busy..."_s, MsgIcon::Exclamation,
          MsgButtons::Ok}},
        {u"clear"_s,
         {u"Clear entire list! are you sure?"_s, u"Attention..."_s, MsgIcon::Exclamation,
          MsgButtons::YesNo}},
    };
    QStringList out;
    for (const QString &name : names) {
        if (!known.contains(name))
            qFatal("no box named %s", qPrintable(name));
        out.append(describeBox(known.value(name)));
    }
    return out;
}

// "Yes No Cancel" -> the answers in that order.
inline QList<MsgAnswer> answersFrom(const QString &words)
{
    static const QMap<QString, MsgAnswer> byName = {{u"Ok"_s, MsgAnswer::Ok},
                                                    {u"Yes"_s, MsgAnswer::Yes},
                                                    {u"No"_s, MsgAnswer::No},
                                                    {u"Cancel"_s, MsgAnswer::Cancel}};
    QList<MsgAnswer> out;
    for (const QString &word : words.split(u' ', Qt::SkipEmptyParts))
        out.append(byName.value(word));
    return out;
}

inline QColor emptyMarkColour()
{
    return QColor(255, 255, 128);
}

// The back colour an address or search box has when nothing marks it.
inline QColor normalBoxColour()
{
    QLineEdit fresh;
    return fresh.palette().color(QPalette::Base);
}

// The content window's download road: address box, request list, format buttons, busy
// light, page watcher timer, list buttons and example buttons, placed and wired as the
// window does, with the controllers over the fakes above. The timer is never left to
// fire: tests tick the watcher themselves.
struct Road {
    AppState state;
    FakeBrowser browser;
    FakeMessageBoxes messages;
    FakeConnectivity connectivity;
    FakePump pump;
    FakeClipboard clipboard;
    QTemporaryDir folder;
    MediaSaver saver{folder.path()};
    CurrentRequest current{browser, saver, windowRunOptions()};

    QWidget window;
    QLineEdit *txtUrl = nullptr;
    CheckListBox *List = nullptr;
    std::array<ImageButton *, FormatCount> FileType{};
    QWidget *ImgRed = nullptr;
    QTimer *TmrWebGet = nullptr;
    std::array<ImageButton *, 3> cmdList{};
    std::array<ImageButton *, 2> isButton1{};

    // The road's views of the controls above.
    std::unique_ptr<CheckListView> listView;
    std::array<std::unique_ptr<FormatButton>, FormatCount> formatViews;
    DownloadRequest *request = nullptr;
    PageWatcher *watcher = nullptr;
    SiteTabs *tabs = nullptr;
    RequestList *list = nullptr;

    Road()
    {
        connectivity.connected = true;
        window.resize(653, 463);
        txtUrl = place(new QLineEdit(&window), 1200, 1080, 6255, 285);
        List = place(new CheckListBox(&window), 600, 3120, 8535, 2295);
        List->setListIndex(-1);
        const int tops[FormatCount] = {765, 1080, 1395, 1710};
        for (int i = 0; i < FormatCount; ++i) {
            const int left = i == 0 ? ChosenLeft : UnchosenLeft;
            ImageButton *b = place(new ImageButton(&window), left, tops[i], 735, 300);
            b->setCaption(formatCaption(i));
            b->setLeft(left);
            b->setEnabled(i == 0);
            FileType[size_t(i)] = b;
        }
        for (int i = 0; i < 3; ++i) {
            cmdList[size_t(i)] = place(new ImageButton(&window), 9240, 3120 + 480 * i, 405, 375);
            cmdList[size_t(i)]->setCaption(QStringList{u"Get"_s, u"Del"_s, u"Clr"_s}[i]);
        }
        for (int i = 0; i < 2; ++i) {
            isButton1[size_t(i)] =
                place(new ImageButton(&window), 1200, i == 0 ? 1400 : 1680, 6255, 300);
            isButton1[size_t(i)]->setCaption(u"Example:  "_s + RequestList::exampleAddress(i));
        }
        ImgRed = place(new QWidget(&window), 9360, 5400, 300, 300);
        ImgRed->hide();
        TmrWebGet = new QTimer(&window);
        TmrWebGet->setInterval(10);

        listView = std::make_unique<CheckListView>(*List);
        std::array<FormatButtonView *, FormatCount> formats{};
        for (size_t i = 0; i < FormatCount; ++i) {
            formatViews[i] = std::make_unique<FormatButton>(*FileType[i]);
            formats[i] = formatViews[i].get();
        }
        const DownloadViews views{txtUrl, listView.get(), formats, ImgRed, TmrWebGet};
        request = new DownloadRequest(state, browser, current, messages, connectivity, pump, views,
                                      &window);
        watcher = new PageWatcher(state, browser, current, pump, views, &window);
        tabs = new SiteTabs(state, pump, views, &window);
        list = new RequestList(state, *request, messages, clipboard, pump, views, &window);
        for (int i = 0; i < FormatCount; ++i)
            QObject::connect(FileType[size_t(i)], &ImageButton::Click, tabs,
                             [this, i] { tabs->FileType_Click(i); });
        for (int i = 0; i < 3; ++i)
            QObject::connect(cmdList[size_t(i)], &ImageButton::Click, list,
                             [this, i] { list->cmdList_Click(i); });
        for (int i = 0; i < 2; ++i)
            QObject::connect(isButton1[size_t(i)], &ImageButton::Click, list,
                             [this, i] { list->isButton1_Click(i); });
        window.show();
    }

    template <typename W> static W *place(W *w, int left, int top, int width, int height)
    {
        w->setGeometry(twipsRect(left, top, width, height));
        return w;
    }

    void fillList(const QStringList &entries)
    {
        for (const QString &entry : entries)
            List->AddItem(entry);
    }
    QStringList entries() const
    {
        QStringList out;
        for (int i = 0; i < List->ListCount(); ++i)
            out.append(List->List(i));
        return out;
    }
    QStringList ticked() const
    {
        QStringList out;
        for (int i = 0; i < List->ListCount(); ++i)
            if (List->Selected(i))
                out.append(QString::number(i));
        return out;
    }

    // The format buttons' left edges and enabled states, as "8880 8955 8955 8955" and
    // "1000".
    QString lefts() const
    {
        QStringList out;
        for (const ImageButton *b : FileType)
            out.append(QString::number(b->Left()));
        return out.join(u' ');
    }
    QString enabledFormats() const
    {
        QString out;
        for (const ImageButton *b : FileType)
            out += b->isEnabled() ? u'1' : u'0';
        return out;
    }

    bool lightShown() const { return !ImgRed->isHidden(); }

    // The watcher's five states, by (timer, light, RequestPending, address box).
    struct WatchState {
        const char *name;
        bool timer, light, pending, box;
    };
    static constexpr WatchState watchStates[] = {
        {"Stopped", false, false, false, true},    {"Page requested", true, false, false, true},
        {"Page loading", true, true, false, true}, {"Script sent", true, false, true, true},
        {"Media loading", true, true, true, true},
    };
    // A request of the selected site is under way in every state but Stopped: its run is
    // loading the page, or looking for the media once the script was sent. The calls that
    // put it there are not recorded.
    void enterState(const QString &name)
    {
        for (const WatchState &s : watchStates) {
            if (name != QLatin1StringView(s.name))
                continue;
            if (s.timer) {
                RequestRun *run = current.start(
                    {QUrl(u"http://www.youtube.com/watch?v=state"_s), state.SelectedSite, 0});
                if (s.pending)
                    run->find();
                browser.calls.clear();
            }
            s.timer ? TmrWebGet->start() : TmrWebGet->stop();
            ImgRed->setVisible(s.light);
            state.RequestPending = s.pending;
            txtUrl->setEnabled(s.box);
            return;
        }
        qFatal("no state %s", qPrintable(name));
    }
    // The state's name, or the four flags when they make none of the five.
    QString watchState() const
    {
        for (const WatchState &s : watchStates)
            if (s.timer == TmrWebGet->isActive() && s.light == lightShown() &&
                s.pending == state.RequestPending && s.box == txtUrl->isEnabled())
                return QLatin1StringView(s.name);
        return flags();
    }
    // Which of timer, light, pending and address box are on, as "timer pending box".
    QString flags() const
    {
        QStringList on;
        if (TmrWebGet->isActive())
            on.append(u"timer"_s);
        if (lightShown())
            on.append(u"light"_s);
        if (state.RequestPending)
            on.append(u"pending"_s);
        if (txtUrl->isEnabled())
            on.append(u"box"_s);
        return on.join(u' ');
    }

    // A timer tick as the platform delivers it: only while the timer runs.
    void tickIfRunning()
    {
        if (TmrWebGet->isActive())
            watcher->Tick();
    }
};

// The calls a request that passes makes on the browser, for a page address.
inline QStringList requestCalls(const QString &engineAddress)
{
    return {u"Navigate()"_s, u"Stop"_s, u"Navigate("_s + engineAddress + u')'};
}
