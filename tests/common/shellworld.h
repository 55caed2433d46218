#pragma once

// The program's three windows with fakes for the world, for the shell's tests.
#include "appstate.h"
#include "browserfake.h"
#include "fakes.h"
#include "mainframe.h"
#include "mediasaver.h"

#include <QTemporaryDir>

#include <memory>

struct ShellWorld {
    AppState state;
    FakeMessageBoxes messages;
    FakeConnectivity connectivity;
    FakePump pump;
    FakeSettings settings;
    FakeClipboard clipboard;
    FakeExternalBrowser external;
    FakeSystemInfo system;
    FakeBrowser browser;
    QTemporaryDir dir;
    MediaSaver saver{dir.path()};
    std::unique_ptr<MainFrame> frame;

    // The frame, connected to the world and not yet loaded.
    MainFrame &make()
    {
        connectivity.connected = true;
        frame =
            std::make_unique<MainFrame>(ShellServices{state, messages, connectivity, pump, settings,
                                                      clipboard, external, system, browser, saver});
        return *frame;
    }
};
