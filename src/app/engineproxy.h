#pragma once

#include <QProcessEnvironment>
#include <QStringList>

// The web engine takes one proxy for everything unless told otherwise on its command
// line: these are the Chromium switches that give it the environment's proxies
// (http_proxy, https_proxy, upper case too; https falls back to http as in Qt) and let
// it go direct to the hosts of no_proxy, as Qt's own network code and reelcatch-get do.
// Empty when the environment names no proxy.
QStringList EngineProxySwitches(const QProcessEnvironment &environment);

// Adds those switches to QTWEBENGINE_CHROMIUM_FLAGS, unless the flags already say how
// to reach the web. Must run before the application object exists.
void ApplyEngineProxy();
