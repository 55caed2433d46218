#pragma once

#include "connectivity.h"
#include "externalbrowser.h"
#include "messageboxes.h"

#include <QList>
#include <QString>

struct ShownBox {
    QString text;
    QString title;
    MsgIcon icon;
    MsgButtons buttons;
};

// Records every box and gives the queued answers in turn (Ok once the queue is empty).
class FakeMessageBoxes final : public MessageBoxes {
public:
    MsgAnswer show(const QString &text, const QString &title, MsgIcon icon,
                   MsgButtons buttons) override {
        shown.append({text, title, icon, buttons});
        return answers.isEmpty() ? MsgAnswer::Ok : answers.takeFirst();
    }
    QList<ShownBox> shown;
    QList<MsgAnswer> answers;
};

class FakeConnectivity final : public Connectivity {
public:
    bool IsConnected() override {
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
    void OpenInExternalBrowser(const QString &address, bool ShowWindow) override {
        opened.append({address, ShowWindow});
    }
    QList<Opened> opened;
};

// Counts the pointer's changes; busy is how many showBusy() calls are not yet undone.
class FakeMousePointer final : public MousePointer {
public:
    void showBusy() override {
        ++busy;
        ++busyCalls;
    }
    void showNormal() override { --busy; }
    int busy = 0;
    int busyCalls = 0;
};
