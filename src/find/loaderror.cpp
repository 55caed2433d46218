/*
 * Turns the web engine's load failures into words for a person. loadErrorText builds a phrase from
 * one loading info. loadFailureOf keeps only the failure's number and whether it is an HTTP
 * status, and loadFailureSentence turns that pair into a sentence naming the server, host, proxy
 * or certificate that failed. engineProxyAddress supplies the proxy that sentence names: the
 * application's HTTP proxy first, and the engine's command-line flags second.
 */
#include "loaderror.h"

#include "httpfailure.h"

#include <QNetworkProxy>
#include <QRegularExpression>
#include <QUrl>
#include <QWebEngineLoadingInfo>

using namespace Qt::StringLiterals;

namespace {

struct Phrase {
    int code;
    const char *text;
};

// Chromium's network error numbers (net/base/net_error_list.h) that a user meets.
constexpr Phrase NetworkReasons[] = {
    {-7, "the connection timed out"},
    {-118, "the connection timed out"},
    {-101, "the connection was reset"},
    {-102, "the server refused the connection"},
    {-105, "the server's name could not be resolved"},
    {-137, "the server's name could not be resolved"},
    {-106, "there is no network connection"},
    {-109, "the server cannot be reached"},
    {-130, "the proxy cannot be reached"},
    {-310, "the page redirects too many times"},
    {-324, "the server sent nothing"},
};

// A linear search of the table. The first entry with the code wins, and a code the table lacks
// gives an empty string, which callers read as "no phrase known".
template <size_t N> QString lookUp(const Phrase (&table)[N], int code)
{
    for (const Phrase &p : table)
        if (p.code == code)
            return QString::fromLatin1(p.text);
    return {};
}

} // namespace

QString loadErrorText(const QWebEngineLoadingInfo &info)
{
    const int code = info.errorCode();
    // HTTP statuses are positive and have their own domain, so they are answered before any
    // negative network code is matched against the table.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        return u"the server answered "_s + httpStatusText(code);
    }
    // Tags are stripped and whitespace is collapsed, so an error string holding markup reads as
    // plain text.
    static const QRegularExpression markup(u"<[^>]*>"_s);
    QString text = info.errorString();
    text.remove(markup);
    text = text.simplified();
    // Chromium numbers its certificate errors from -200 to -299.
    const QString reason = code <= -200 && code > -300 ? u"the server's certificate is not valid"_s
                                                       : lookUp(NetworkReasons, code);
    // A raw engine name such as "net::ERR_CONNECTION_REFUSED" is kept in parentheses after the
    // phrase, and any other text is dropped for the phrase. For example, -102 gives "the server
    // refused the connection (net::ERR_CONNECTION_REFUSED)".
    if (!reason.isEmpty())
        return text.startsWith(u"net::"_s) ? QString(reason + u" ("_s + text + u')') : reason;
    if (!text.isEmpty())
        return text;
    // Last resort: a bare code when only the number is known.
    return code != 0 ? u"error "_s + QString::number(code) : u"the web engine gave no reason"_s;
}

LoadFailure loadFailureOf(const QWebEngineLoadingInfo &info)
{
    // A load that did not fail gives an unset failure (code 0), which loadFailureSentence turns
    // into an empty string.
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return {};
    return {info.errorCode(), info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain};
}

QString loadFailureSentence(const LoadFailure &failure, const QUrl &page, const QString &proxy)
{
    if (!failure.isSet())
        return {};
    if (failure.http)
        return u"The server answered "_s + httpStatusText(failure.code);
    const int code = failure.code;
    // The same certificate range as loadErrorText, -200 down to -299.
    if (code <= -200 && code > -300)
        return u"The site's certificate is not valid for this address"_s;
    switch (code) {
    case -105: // ERR_NAME_NOT_RESOLVED
    case -137: // ERR_NAME_RESOLUTION_FAILED
        return u"The host "_s + page.host() + u" could not be found"_s;
    case -130: // ERR_PROXY_CONNECTION_FAILED
    case -336: // ERR_PROXY_HTTP_1_1_REQUIRED
        return proxy.isEmpty() ? u"The proxy did not answer"_s
                               : u"The proxy "_s + proxy + u" did not answer"_s;
    default:
        break;
    }
    // Codes the switch does not name give no sentence.
    return {};
}

QString engineProxyAddress()
{
    // The engine takes the application's proxy where one is set, else its own switch.
    const QNetworkProxy app = QNetworkProxy::applicationProxy();
    // Only an HTTP proxy with a host name is taken; any other proxy type falls through to the
    // flags.
    if (app.type() == QNetworkProxy::HttpProxy && !app.hostName().isEmpty())
        return app.hostName() + u':' + QString::number(app.port());
    const QString flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    // The capture stops at whitespace, a quote or a semicolon, so from a rule list like
    // "http=a:1;https=b:2" only "http=a:1" is read.
    static const QRegularExpression server(uR"(--proxy-server="?([^\s";]+))"_s);
    const QRegularExpressionMatch m = server.match(flags);
    if (!m.hasMatch())
        return {};
    // "http=host:port", "http://host:port" or "host:port": the first server named.
    QString value = m.captured(1);
    // Keeping what follows the last '=' drops a scheme prefix such as "http=".
    value = value.section(u'=', -1);
    const QUrl url(value.contains(u"://"_s) ? value : u"http://"_s + value);
    return url.port() > 0 ? url.host() + u':' + QString::number(url.port()) : url.host();
}
