#pragma once

// Stand-ins for the seams, shared by the tests of the windows.
#include "browser.h"
#include "clipboardtext.h"
#include "connectivity.h"
#include "eventpump.h"
#include "externalbrowser.h"
#include "messageboxes.h"
#include "settingsstore.h"
#include "systemreadout.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>

// Records every box instead of showing it, and answers from a queue (then `answer`).
class RecordingMessages final : public MessageBoxes {
public:
    struct Box {
        QString text;
        QString title;
        MsgIcon icon;
        MsgButtons buttons;
    };
    MsgAnswer show(const QString &text, const QString &title, MsgIcon icon,
                   MsgButtons buttons) override {
        boxes.append({text, title, icon, buttons});
        return answers.isEmpty() ? answer : answers.takeFirst();
    }
    QStringList texts() const {
        QStringList out;
        for (const Box &b : boxes)
            out.append(b.text);
        return out;
    }
    QList<Box> boxes;
    QList<MsgAnswer> answers;
    MsgAnswer answer = MsgAnswer::Ok;
};

class FakeConnectivity final : public Connectivity {
public:
    bool IsConnected() override { return connected; }
    bool connected = true;
};

// Runs `during` at the next processEvents() (once), to test what happens there.
class ScriptedPump final : public EventPump {
public:
    void processEvents() override {
        ++calls;
        if (auto action = std::exchange(during, nullptr))
            action();
    }
    std::function<void()> during;
    int calls = 0;
};

class MemorySettings final : public SettingsStore {
public:
    QString read(const QString &app, const QString &section, const QString &key,
                 const QString &fallback) override {
        return values.value(app + u'/' + section + u'/' + key, fallback);
    }
    void write(const QString &app, const QString &section, const QString &key,
               const QString &value) override {
        values.insert(app + u'/' + section + u'/' + key, value);
        ++writes;
    }
    QHash<QString, QString> values;
    int writes = 0;
};

class FakeClipboard final : public ClipboardText {
public:
    QString text() override { return value; }
    void setText(const QString &text) override { value = text; }
    QString value;
};

class RecordingExternalBrowser final : public ExternalBrowser {
public:
    void OpenInExternalBrowser(const QString &address, bool ShowWindow) override {
        opened.append({address, ShowWindow});
    }
    QList<QPair<QString, bool>> opened;
};

class FakeSystemInfo final : public SystemInfo {
public:
    bool QueryVersion() override { return versionOk; }
    MemoryStatus QueryMemory() override { return memory; }
    bool versionOk = true;
    MemoryStatus memory{512ull * 1024 * 1024, 256ull * 1024 * 1024};
};

// Records the calls and answers Busy from a queue (then `busy`).
class FakeBrowser final : public Browser {
public:
    void Navigate(const QString &address) override {
        calls.append(QStringLiteral("Navigate ") + address);
    }
    void Stop() override { calls.append(QStringLiteral("Stop")); }
    void GoHome() override { calls.append(QStringLiteral("GoHome")); }
    void Refresh() override { calls.append(QStringLiteral("Refresh")); }
    bool Busy() override { return busyAnswers.isEmpty() ? busy : busyAnswers.takeFirst(); }
    QStringList calls;
    QList<bool> busyAnswers;
    bool busy = false;
};
