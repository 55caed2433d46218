#pragma once

#include <QString>

class QNetworkReply;

// The words for a failed HTTP exchange, the same wherever a page, a file or a stream's
// piece failed.

// "404 Not Found": the code with the server's own phrase, or the usual one when it sent none.
QString httpStatusText(int status, const QString &serverPhrase = {});

// Why a reply failed: "Server error: 404 Not Found", "Server not found: host", ...
// received: the body bytes it brought before it broke.
QString replyFailureText(const QNetworkReply &reply, qint64 received = 0);
