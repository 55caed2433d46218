/*
 * Turns an HTTP status, or a QNetworkReply that failed, into one line of text for the user; text
 * from the server or the URL passes through printable before it is shown.
 */
#include "httpfailure.h"

#include "displaytext.h"

#include <QLocale>
#include <QNetworkReply>

using namespace Qt::StringLiterals;

// The server's phrase is used when it is non-empty after trimming; otherwise the table below
// supplies one. A status not in the table gets the number alone: 418 with no phrase gives "418".
QString httpStatusText(int status, const QString &serverPhrase)
{
    QString phrase = printable(serverPhrase).trimmed();
    if (phrase.isEmpty()) {
        // The statuses a video page or its media is likely to answer with.
        switch (status) {
        case 400:
            phrase = u"Bad Request"_s;
            break;
        case 401:
            phrase = u"Unauthorized"_s;
            break;
        case 403:
            phrase = u"Forbidden"_s;
            break;
        case 404:
            phrase = u"Not Found"_s;
            break;
        case 410:
            phrase = u"Gone"_s;
            break;
        case 416:
            phrase = u"Range Not Satisfiable"_s;
            break;
        case 429:
            phrase = u"Too Many Requests"_s;
            break;
        case 500:
            phrase = u"Internal Server Error"_s;
            break;
        case 502:
            phrase = u"Bad Gateway"_s;
            break;
        case 503:
            phrase = u"Service Unavailable"_s;
            break;
        case 504:
            phrase = u"Gateway Timeout"_s;
            break;
        default:
            break;
        }
    }
    return QString::number(status) + (phrase.isEmpty() ? QString() : u' ' + phrase);
}

QString replyFailureText(const QNetworkReply &reply, qint64 received)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Any answer of 300 or more is reported by its status, a redirect that was not followed
    // included, before the transport error is considered.
    if (status >= 300)
        return u"Server error: "_s +
               httpStatusText(
                   status, reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    const QString host = printable(reply.url().host());
    switch (reply.error()) {
    case QNetworkReply::RemoteHostClosedError:
        // The size is formatted with the C locale, so the text is the same whatever the user's
        // locale.
        return u"Network connection lost after "_s + QLocale::c().formattedDataSize(received);
    case QNetworkReply::HostNotFoundError:
        return u"Server not found: "_s + host;
    case QNetworkReply::ConnectionRefusedError:
        return u"Connection refused by "_s + host;
    case QNetworkReply::TimeoutError:
        return u"Network timed out"_s;
    case QNetworkReply::TooManyRedirectsError:
        return u"Too many redirects"_s;
    case QNetworkReply::InsecureRedirectError:
        return u"Refused a redirect from https to http"_s;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return u"Cannot reach the proxy: "_s + printable(reply.errorString());
    // Every other error uses Qt's own message.
    default:
        return printable(reply.errorString());
    }
}
