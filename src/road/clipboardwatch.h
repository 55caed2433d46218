#pragma once

#include "downloadviews.h"

#include <QObject>
#include <QString>

class ClipboardText;
class QTimer;
class SettingsStore;

// While "ClipBoard Watch" is checked, copied texts holding a video page address of one
// of the sites join the end of the request list.
class ClipboardWatch final : public QObject {
    Q_OBJECT
public:
    struct Views {
        ListView *List = nullptr;
        OptionView *OptClipBoard = nullptr;
        OptionView *OptAutoDownload = nullptr;
        QTimer *tmrClipBoard = nullptr;
    };
    ClipboardWatch(SettingsStore &settings, ClipboardText &clipboard, const Views &views,
                   QObject *parent = nullptr);

    void Tick();
    // Something the tick looks at has changed: tick at once rather than at the next beat.
    void poke();
    void OptClipBoard_Click();
    void OptAutoDownload_Click();
    // Start-up: both boxes as stored, without raising their clicks.
    void RestoreOptions();

private:
    void writeOption(const QString &key, bool value);

    SettingsStore &m_settings;
    ClipboardText &m_clipboard;
    Views m_views;
    // A tick only acts on a text or a list it has not seen yet: with both unchanged, it
    // would come to the same end as the tick before it, so it can stop at once.
    QString m_lastText;
    QTimer *m_soon;
    bool m_listChanged = true;
};
