#include "engineaddress.h"

QUrl engineAddress(const QString &typed)
{
    const QString text = typed.trimmed();
    QUrl url = QUrl::fromUserInput(text);
    // Qt reads a schemeless "ftp.example.com" as an ftp address; a browser's address bar,
    // which the box stands for, asks for the web page.
    if (url.scheme() == u"ftp" && !text.startsWith(QStringLiteral("ftp:"), Qt::CaseInsensitive))
        url.setScheme(QStringLiteral("http"));
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    return url;
}
