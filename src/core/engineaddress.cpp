#include "engineaddress.h"

#include <QRegularExpression>

QUrl engineAddress(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    // "host:8080/path" has a colon but no scheme: a scheme is letters before a colon
    // that is not followed by a port number.
    static const QRegularExpression schemeRe(
        QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(?!\\d)"));
    const QRegularExpressionMatch m = schemeRe.match(text);
    QString withScheme = text;
    if (m.hasMatch()) {
        const QString scheme = m.captured(1).toLower();
        if (scheme != u"http" && scheme != u"https")
            return {};
    } else {
        withScheme = QStringLiteral("http://") + text;
    }
    const QUrl url(withScheme, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    return url;
}
