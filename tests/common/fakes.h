#pragma once

// Stand-ins for the seams, shared by every test.
#include "clipboardtext.h"
#include "connectivity.h"
#include "eventpump.h"
#include "externalbrowser.h"
#include "messageboxes.h"
#include "settingsstore.h"
#include "systemreadout.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

struct ShownBox {
    QString text;
    QString title;
    MsgIcon icon;
    MsgButtons buttons;
    bool pageMessage = false;
    bool offersStop = false;
};

// Records every box and gives the queued answers in turn (Ok once the queue is empty).
// A page's message that offers to stop its messages takes its answer from stopAnswers
// (false once that is empty).
class FakeMessageBoxes final : public MessageBoxes {
public:
    MsgAnswer show(const QString &text, const QString &title, MsgIcon icon,
                   MsgButtons buttons) override
    {
        shown.append({text, title, icon, buttons});
        return answers.isEmpty() ? MsgAnswer::Ok : answers.takeFirst();
    }
    bool showPageMessage(const QString &text, const QString &title, bool offerStop) override
    {
        shown.append({text, title, MsgIcon::Exclamation, MsgButtons::Ok, true, offerStop});
        return offerStop && !stopAnswers.isEmpty() && stopAnswers.takeFirst();
    }

    QStringList texts() const
    {
        QStringList out;
        for (const ShownBox &box : shown)
            out.append(box.text);
        return out;
    }
    QList<ShownBox> shown;
    QList<MsgAnswer> answers;
    QList<bool> stopAnswers;
};

class FakeConnectivity final : public Connectivity {
public:
    bool IsConnected() override
    {
        ++calls;
        return connected;
    }
    bool connected = false;
    int calls = 0;
};

class FakeExternalBrowser final : public ExternalBrowser {
public:
    struct Opened {
        QString address;
        bool shown;
    };
    void OpenInExternalBrowser(const QString &address, bool ShowWindow) override
    {
        opened.append({address, ShowWindow});
    }
    QList<Opened> opened;
};

// Counts the pointer's changes; busy is how many showBusy() calls are not yet undone.
class FakeMousePointer final : public MousePointer {
public:
    void showBusy() override
    {
        ++busy;
        ++busyCalls;
    }
    void showNormal() override { --busy; }
    int busy = 0;
    int busyCalls = 0;
};

// "Let pending events run". Each call runs, in this order: the action armed with
// runOnce() when its turn has come (once), then everyTime (a timer that is due at every
// call, say). Either may re-enter the handler that let events run.
class FakePump final : public EventPump {
public:
    void processEvents() override
    {
        if (++calls > 10000)
            qFatal("the event pump was called without end");
        if (m_onceAt > 0 && --m_onceAt == 0)
            std::exchange(m_once, {})();
        if (everyTime)
            everyTime();
    }
    // atCall 1 is the next call from now.
    void runOnce(std::function<void()> action, int atCall = 1)
    {
        m_once = std::move(action);
        m_onceAt = atCall;
    }

    std::function<void()> everyTime;
    int calls = 0;

private:
    std::function<void()> m_once;
    int m_onceAt = 0;
};

// Hands out the very QString it holds, as a clipboard that caches its text does.
class FakeClipboard final : public ClipboardText {
public:
    QString text() override { return held; }
    void setText(const QString &text) override
    {
        held = text;
        emit changed();
    }
    QString held;
};

// Values by "app/section/key"; reads and writes are logged in order.
class FakeSettings final : public SettingsStore {
public:
    static QString path(const QString &app, const QString &section, const QString &key)
    {
        return app + u'/' + section + u'/' + key;
    }
    QString read(const QString &app, const QString &section, const QString &key,
                 const QString &fallback) override
    {
        reads.append(path(app, section, key));
        return values.value(path(app, section, key), fallback);
    }
    void write(const QString &app, const QString &section, const QString &key,
               const QString &value) override
    {
        values.insert(path(app, section, key), value);
        writes.append(path(app, section, key) + u'=' + value);
    }
    QMap<QString, QString> values;
    QStringList reads;
    QStringList writes;
};

// The boxes of the road by a short name, as "title | text | icon | buttons".
inline QString describeBox(const ShownBox &box)
{
    const char *icons[] = {"none", "information", "exclamation"};
    const char *buttons[] = {"OK", "Yes No", "Yes No Cancel"};
    return box.title + u" | "_s + box.text + u" | "_s + QLatin1StringView(icons[int(box.icon)]) +
           u" | "_s + QLatin1StringView(buttons[int(box.buttons)]);
}

class FakeSystemInfo final : public SystemInfo {
public:
    bool QueryVersion() override { return versionOk; }
    MemoryStatus QueryMemory() override
    {
        ++memoryQueries;
        return memory;
    }
    bool versionOk = true;
    MemoryStatus memory{512ull * 1024 * 1024, 256ull * 1024 * 1024};
    int memoryQueries = 0;
};
