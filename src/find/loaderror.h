#pragma once

#include <QString>

class QWebEngineLoadingInfo;

// Why a page did not load, in words for a person: the engine's own text for an HTTP
// error is the markup of its error page.
QString loadErrorText(const QWebEngineLoadingInfo &info);
