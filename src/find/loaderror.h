#pragma once

#include <QString>

class QUrl;
class QWebEngineLoadingInfo;

// Why a page did not load, in words for a person: the engine's own text for an HTTP
// error is the markup of its error page.
QString loadErrorText(const QWebEngineLoadingInfo &info);

// A failed load as the engine numbered it: an HTTP status, or one of Chromium's network
// errors (negative).
struct LoadFailure {
    int code = 0;
    bool http = false;
    bool isSet() const { return code != 0; }
};
LoadFailure loadFailureOf(const QWebEngineLoadingInfo &info);

// The failure as the window says it, one sentence naming what failed: the server's
// answer, the host, the proxy (host:port, empty when none is known) or the certificate.
// Empty when the failure is none of those a person can name.
QString loadFailureSentence(const LoadFailure &failure, const QUrl &page, const QString &proxy);

// The HTTP proxy the engine's requests go through ("host:port"), or empty for none.
QString engineProxyAddress();
