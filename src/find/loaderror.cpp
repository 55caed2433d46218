#include "loaderror.h"

#include "httpfailure.h"

#include <QRegularExpression>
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
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        return u"the server answered "_s + httpStatusText(code);
    }
    static const QRegularExpression markup(u"<[^>]*>"_s);
    QString text = info.errorString();
    text.remove(markup);
    text = text.simplified();
    // Chromium numbers its certificate errors from -200 to -299.
    const QString reason = code <= -200 && code > -300 ? u"the server's certificate is not valid"_s
                                                       : lookUp(NetworkReasons, code);
    if (!reason.isEmpty())
        return text.startsWith(u"net::"_s) ? QString(reason + u" ("_s + text + u')') : reason;
    if (!text.isEmpty())
        return text;
    return code != 0 ? u"error "_s + QString::number(code) : u"the web engine gave no reason"_s;
}
