#pragma once

#include "currentrequest.h"

// The collaborators the windows are handed: real ones in the program, fakes in tests.
struct AppState;
class Browser;
class ClipboardText;
class Connectivity;
class EventPump;
class ExternalBrowser;
class MediaSaver;
class MessageBoxes;
class SettingsStore;
class SystemInfo;

struct ShellServices {
    AppState &state;
    MessageBoxes &messages;
    Connectivity &connectivity;
    EventPump &pump;
    SettingsStore &settings;
    ClipboardText &clipboard;
    ExternalBrowser &externalBrowser;
    SystemInfo &systemInfo;
    Browser &browser;
    MediaSaver &saver;
    // How the window's requests run: their time, and the front end pacing the finder.
    RunOptions runOptions = windowRunOptions();
    // The downloads list's file; empty: downloads.json in the user's data folder.
    QString downloadsFile{};
};
