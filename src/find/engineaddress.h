#pragma once

#include <QString>
#include <QUrl>

// The address handed to the engine for a typed page address: only http and https
// pages are loaded. A schemeless address gets http:// (also "host:port/path"), as a
// browser's address bar gives it; any other scheme ("javascript:", "file:", "data:", ...) gives an
// invalid QUrl, so that nothing typed can run in, or be read by, the hidden browser.
QUrl engineAddress(const QString &typed);
