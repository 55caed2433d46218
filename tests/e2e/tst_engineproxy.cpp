// The window's engine and the environment's proxies: everything goes through http_proxy
// except the hosts no_proxy names, which the engine reaches directly, as reelcatch-get's
// requests do. The switches are made from the environment before the application exists,
// as the program's start does.
#include "../../src/app/engineproxy.h"
#include "../common/fakes.h"
#include "../common/waituntil.h"
#include "engineenvironment.h"
#include "fixtureserver.h"
#include "webenginebrowser.h"

#include <QGuiApplication>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A port nobody listens on now, for a server that starts only once the engine's switches
// are set.
quint16 freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

quint16 g_proxyPort = 0;
quint16 g_directPort = 0;

} // namespace

class TestEngineProxy final : public QObject {
    Q_OBJECT
private slots:
    void noProxyHostsAreReachedDirectly();
};

void TestEngineProxy::noProxyHostsAreReachedDirectly()
{
    FixtureServer proxy, direct;
    QVERIFY(proxy.listen(g_proxyPort));
    QVERIFY(direct.listen(g_directPort));
    const QByteArray page = "<html><head><title>%1</title></head><body></body></html>";
    proxy.route(u"www.proxied.test"_s, u"/"_s, FixtureResponse::html(page));
    direct.route(u"intranet.test"_s, u"/"_s, FixtureResponse::html(page));
    direct.route(u"videos.corp.test"_s, u"/"_s, FixtureResponse::html(page));

    FakeMessageBoxes alerts;
    WebEngineBrowser browser(alerts);
    const auto load = [&browser](const QString &address) {
        Browser::LoadResult result = Browser::LoadResult::Stopped;
        bool done = false;
        const QMetaObject::Connection c =
            connect(&browser, &Browser::pageLoaded, &browser, [&](Browser::LoadResult r) {
                result = r;
                done = true;
            });
        browser.Navigate(address);
        const bool ended = waitUntil([&] { return done; }, 30000);
        disconnect(c);
        return ended && result == Browser::LoadResult::Succeeded;
    };
    // Through the proxy.
    QVERIFY(load(u"http://www.proxied.test/"_s));
    QVERIFY(!proxy.requestsTo(u"www.proxied.test"_s, u"/"_s).isEmpty());
    // Named in no_proxy, as a host and as a domain: straight to the site (which the
    // resolver rule puts on loopback), never to the proxy.
    QVERIFY(load(u"http://intranet.test/"_s));
    QVERIFY(load(u"http://videos.corp.test/"_s));
    QVERIFY(!direct.requestsTo(u"intranet.test"_s, u"/"_s).isEmpty());
    QVERIFY(!direct.requestsTo(u"videos.corp.test"_s, u"/"_s).isEmpty());
    QCOMPARE(proxy.requestsTo(u"intranet.test"_s, u"/"_s).size(), 0);
    QCOMPARE(proxy.requestsTo(u"videos.corp.test"_s, u"/"_s).size(), 0);
}

int main(int argc, char *argv[])
{
    g_proxyPort = freePort();
    g_directPort = freePort();
    qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(g_proxyPort));
    qunsetenv("https_proxy");
    qputenv("no_proxy", "intranet.test,.corp.test");
    // The sites named in no_proxy are on loopback, as the proxy is.
    const QByteArray rules =
        "MAP intranet.test:80 127.0.0.1:" + QByteArray::number(g_directPort) +
        ", MAP videos.corp.test:80 127.0.0.1:" + QByteArray::number(g_directPort);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --host-resolver-rules=\"" + rules + '"');
    ApplyEngineProxy();
    EngineEnvironment::prepare(true);
    QGuiApplication app(argc, argv);
    TestEngineProxy test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_engineproxy.moc"
