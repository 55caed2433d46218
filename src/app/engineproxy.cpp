#include "engineproxy.h"

#include <QByteArray>
#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace {

QString firstSet(const QProcessEnvironment &environment, const QStringList &names)
{
    for (const QString &name : names) {
        const QString value = environment.value(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// no_proxy as curl and Qt read it: "example.com" is the host and its subdomains,
// ".example.com" the subdomains, "*" every host; addresses and CIDR ranges pass as they
// are. Chromium wants the subdomains spelled "*.example.com".
QStringList bypassRules(const QString &noProxy)
{
    QStringList rules;
    for (QString entry : noProxy.split(u',', Qt::SkipEmptyParts)) {
        entry = entry.trimmed();
        // Blanks would split the switch; no host name has one.
        if (entry.isEmpty() || entry.contains(u' ') || entry.contains(u';'))
            continue;
        if (entry.startsWith(u'.')) {
            rules << u'*' + entry;
        } else if (entry.front().isLetter() && !entry.contains(u'*') && !entry.contains(u'/') &&
                   !entry.contains(u':')) {
            rules << entry << u"*."_s + entry;
        } else {
            rules << entry;
        }
    }
    rules.removeDuplicates();
    return rules;
}

} // namespace

QStringList EngineProxySwitches(const QProcessEnvironment &environment)
{
    const QString http = firstSet(environment, {u"http_proxy"_s, u"HTTP_PROXY"_s});
    const QString https = firstSet(
        environment, {u"https_proxy"_s, u"HTTPS_PROXY"_s, u"http_proxy"_s, u"HTTP_PROXY"_s});
    // A blank would split the switch; no proxy address has one.
    if ((http.isEmpty() && https.isEmpty()) || http.contains(u' ') || https.contains(u' '))
        return {};
    const QString noProxy = firstSet(environment, {u"no_proxy"_s, u"NO_PROXY"_s});
    if (noProxy == u"*")
        return {u"--no-proxy-server"_s};
    QStringList servers;
    if (!http.isEmpty())
        servers << u"http="_s + http;
    if (!https.isEmpty())
        servers << u"https="_s + https;
    QStringList switches{u"--proxy-server="_s + servers.join(u';')};
    const QStringList rules = bypassRules(noProxy);
    if (!rules.isEmpty())
        switches << u"--proxy-bypass-list="_s + rules.join(u';');
    return switches;
}

void ApplyEngineProxy()
{
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--proxy-server") || flags.contains("--no-proxy-server") ||
        flags.contains("--proxy-pac-url"))
        return;
    const QStringList switches = EngineProxySwitches(QProcessEnvironment::systemEnvironment());
    if (switches.isEmpty())
        return;
    const QByteArray added = switches.join(u' ').toLocal8Bit();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? added : flags + ' ' + added);
}
