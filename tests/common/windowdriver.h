#pragma once

// The program's window with the real engine and fakes for the rest of the world, driven
// by a person's steps: tab, format, address, Download. Used by the end-to-end tests and
// the soak run.
#include "acpribbon.h"
#include "appstate.h"
#include "browserfake.h"
#include "checklistbox.h"
#include "contentwindow.h"
#include "dmsxpbutton.h"
#include "fakes.h"
#include "imagebutton.h"
#include "lazybrowser.h"
#include "mainframe.h"
#include "mediasaver.h"
#include "ribbonelements.h"
#include "twips.h"
#include "waituntil.h"

#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

class WindowDriver final : public QObject {
public:
    // listFile: the downloads list's file; empty: one of the driver's own.
    explicit WindowDriver(const QString &folder,
                          std::chrono::milliseconds requestTimeout =
                              std::chrono::seconds(DefaultRequestTimeoutSeconds),
                          const QString &listFile = {})
        : saver(folder)
        , browser(messages)
        , frame(ShellServices{state, messages, connectivity, pump, settings, clipboard, external,
                              system, browser, saver, runOptionsFor(requestTimeout),
                              listFile.isEmpty() ? m_listDir.filePath(u"downloads.json"_qs)
                                                 : listFile})
    {
        connectivity.connected = true;
        connect(frame.frmInside(), &ContentWindow::showPageAsked, &browser, &LazyBrowser::ShowPage);
        connect(&saver, &MediaSaver::downloadStarted, this,
                [this](Download *d) { downloads.append(d); });
    }

    static RunOptions runOptionsFor(std::chrono::milliseconds timeout)
    {
        RunOptions options = windowRunOptions();
        options.timeout = timeout;
        return options;
    }

    bool load() { return frame.Load() && QTest::qWaitForWindowExposed(frame.frmInside()); }
    ContentWindow &window() const { return *frame.frmInside(); }

    // Clicks the site's tab on the ribbon.
    void chooseSite(int site)
    {
        ACPRibbon *skin = window().Skin;
        const QRect tab = skin->elements().placeOf(RibbonElementId::TabMouse, site - 1);
        const QPoint centre(twipsToNearestPixel(tab.center().x()),
                            twipsToNearestPixel(tab.center().y()));
        QTest::mouseMove(skin, centre);
        QTest::mouseClick(skin, Qt::LeftButton, {}, centre);
    }
    void chooseFormat(int format)
    {
        QTest::mouseClick(window().FileType[size_t(format)], Qt::LeftButton);
    }

    // Types the address and presses Download.
    void download(const QString &address)
    {
        window().txtUrl->clear();
        QTest::keyClicks(window().txtUrl, address);
        click(window().cmdDownload);
    }
    // Clicks a button that starts a request ("Download", "Get", an example); with no
    // button, the request is started otherwise (by keys) and waited for all the same.
    void click(QWidget *button)
    {
        m_expected = downloads.size() + 1;
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
    }

    // The download the last request started, once it has ended and the watcher has come
    // to rest (timer stopped, the request's entry ticked); null if not in time.
    Download *waitForSave(int timeoutMs = 30000)
    {
        const qsizetype count = m_expected;
        ContentWindow &c = window();
        const bool rested = waitUntil(
            [&] {
                return downloads.size() >= count && downloads.last() &&
                       downloads.last()->state() != MediaDownload::State::Running &&
                       !c.TmrWebGet->isActive() && c.List->ListIndex() >= 0 &&
                       c.List->Selected(c.List->ListIndex());
            },
            timeoutMs);
        return rested ? downloads.last().data() : nullptr;
    }

    QTemporaryDir m_listDir; // before the frame, which keeps its list there
    AppState state;
    FakeMessageBoxes messages;
    FakeConnectivity connectivity;
    QtEventPump pump;
    FakeSettings settings;
    FakeClipboard clipboard;
    FakeExternalBrowser external;
    FakeSystemInfo system;
    MediaSaver saver;
    LazyBrowser browser;
    MainFrame frame;
    QList<QPointer<Download>> downloads;

private:
    qsizetype m_expected = 1;
};
