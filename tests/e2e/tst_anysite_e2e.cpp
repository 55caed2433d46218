// The Any site through the window, in a real X window: a person's steps on today's kind
// of video pages, and a consent wall clicked through in the page the strip shows.
#include "../common/windowdriver.h"
#include "downloadstrip.h"
#include "downloadviews.h"
#include "engineenvironment.h"
#include "modernsites.h"
#include "packetdigest.h"
#include "pagewindow.h"
#include "streammedia.h"
#include "webenginebrowser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

class TestAnySiteE2E final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void savesThePagesVideo_data();
    void savesThePagesVideo();
    void showPageLetsAPersonThrough();
    void unsavableStreamSaysWhy();

private:
    // Clicks the Any site tab; its one format is chosen.
    void chooseAnySite();
    // Checks the saved file: its name, its packets, and nothing beside it.
    void checkSaved(Download *saved, const ModernSites::Page &page);

    QString m_media = QStringLiteral(REELCATCH_STREAM_MEDIA);
    FixtureServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WindowDriver> m_driver;
};

void TestAnySiteE2E::initTestCase()
{
    const QString error = StreamMedia::make(m_media);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(m_server.listen());
    ModernSites::install(m_server, m_media);
    m_server.useAsApplicationProxy();
}

void TestAnySiteE2E::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_driver = std::make_unique<WindowDriver>(m_dir->path());
    QVERIFY(m_driver->load());
}

void TestAnySiteE2E::cleanup()
{
    m_driver.reset();
}

void TestAnySiteE2E::chooseAnySite()
{
    ContentWindow &c = m_driver->window();
    m_driver->chooseSite(SiteCatalogue::anyPageSite());
    QCOMPARE(c.Skin->CurrentTab(), u"6"_s);
    for (int i = 0; i < FormatCount; ++i) {
        QCOMPARE(c.FileType[size_t(i)]->isEnabled(), i == FormatMp4);
        QCOMPARE(c.FileType[size_t(i)]->Left(), i == FormatMp4 ? ChosenLeft : UnchosenLeft);
    }
}

void TestAnySiteE2E::checkSaved(Download *saved, const ModernSites::Page &page)
{
    QVERIFY2(saved, qPrintable(m_driver->messages.texts().join(u'\n') + u'\n' +
                               m_driver->window().Downloads->titleText()));
    QCOMPARE(saved->state(), Download::State::Finished);
    const QString name = page.title + u'.' + page.extension;
    QCOMPARE(saved->path(), m_dir->path() + u'/' + name);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    const QString difference =
        compareWithSources(saved->path(), m_media, page.videoSource, page.audioSource);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    ContentWindow &c = m_driver->window();
    QCOMPARE(c.List->List(0), page.url);
    QVERIFY(c.ImgRed->isHidden());
    QVERIFY(c.txtUrl->isEnabled());
    QVERIFY(c.Downloads->statusText().startsWith(u"Saved to "_s));
    QVERIFY(c.Downloads->showPageButton()->isHidden());
    QVERIFY(m_driver->messages.shown.isEmpty());
}

void TestAnySiteE2E::savesThePagesVideo_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"video element", "HLS master", "DASH"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestAnySiteE2E::savesThePagesVideo()
{
    QFETCH(QString, name);
    const ModernSites::Page page = ModernSites::page(name);
    chooseAnySite();
    m_driver->download(page.url);
    checkSaved(m_driver->waitForSave(60000), page);
}

void TestAnySiteE2E::showPageLetsAPersonThrough()
{
    // A request's time runs out while the person is still reading the page: it waits for
    // them.
    constexpr int RequestSeconds = 20;
    m_driver.reset();
    m_driver = std::make_unique<WindowDriver>(m_dir->path(), std::chrono::seconds(RequestSeconds));
    QVERIFY(m_driver->load());
    const ModernSites::Page page = ModernSites::page(u"consent wall"_s);
    ContentWindow &c = m_driver->window();
    DownloadStrip *strip = c.Downloads;
    chooseAnySite();
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    m_driver->download(page.url);
    // Nothing to find until someone accepts: the strip says so and offers the page.
    QVERIFY(waitUntil(
        [&] { return strip->titleText() == u"No video found yet: the page may need you"_s; },
        40000));
    QPushButton *show = strip->showPageButton();
    QVERIFY(show->isVisible());
    QVERIFY(!c.ImgRed->isHidden());
    QTest::mouseClick(show, Qt::LeftButton);
    QPointer<PageWindow> window = m_driver->browser.pageWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QWebEngineView *view = window->view();
    QCOMPARE(view->page(), m_driver->browser.engine()->page());
    QCOMPARE(view->accessibleName(), u"Video page"_s);

    // A person's click on the consent button, where the view shows it.
    QJsonObject box;
    view->page()->runJavaScript(
        u"(function () { const r = document.getElementById('"_s +
            QLatin1StringView(ModernSites::ConsentButtonId) +
            u"').getBoundingClientRect(); return JSON.stringify({x: r.x + r.width / 2, "
            "y: r.y + r.height / 2}); })()"_s,
        QWebEngineScript::MainWorld,
        [&box](const QVariant &v) { box = QJsonDocument::fromJson(v.toByteArray()).object(); });
    QVERIFY(waitUntil([&] { return !box.isEmpty(); }));
    const QPoint at(qRound(box.value(u"x"_s).toDouble() * view->zoomFactor()),
                    qRound(box.value(u"y"_s).toDouble() * view->zoomFactor()));
    QWidget *surface = view->focusProxy();
    QVERIFY(surface);
    // Once the view shows it: a person clicks what they see, when they have read it.
    QVERIFY(waitUntil([&] { return surface->grab().toImage().pixelColor(at) != Qt::white; }));
    QTest::qWait(int(qMax<qint64>(0, (RequestSeconds + 3) * 1000 - sinceRequest.elapsed())));
    QVERIFY(window && window->isVisible());
    QTest::mouseMove(surface, at);
    QTest::mouseClick(surface, Qt::LeftButton, {}, at);

    // Watching went on: the video is saved, and the shown page closes itself.
    checkSaved(m_driver->waitForSave(60000), page);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitUntil([&] { return !window || !window->isVisible(); }));
    QVERIFY(strip->showPageButton()->isHidden());
}

void TestAnySiteE2E::unsavableStreamSaysWhy()
{
    // All the page offers is refused: when the request's time is up, the strip says why,
    // and nothing is saved.
    m_driver.reset();
    m_driver = std::make_unique<WindowDriver>(m_dir->path(), std::chrono::seconds(8));
    QVERIFY(m_driver->load());
    ModernSites::BadPage bad;
    for (const ModernSites::BadPage &b : ModernSites::badPages())
        if (b.name == u"a million segments"_s)
            bad = b;
    ContentWindow &c = m_driver->window();
    chooseAnySite();
    m_driver->download(bad.url);
    QVERIFY(waitUntil([&] { return c.Downloads->titleText() == u"No video found on the page"_s; },
                      30000));
    QVERIFY2(c.Downloads->statusText().startsWith(u"What it offered could not be saved: "_s) &&
                 c.Downloads->statusText().contains(bad.reason),
             qPrintable(c.Downloads->statusText()));
    QVERIFY(c.Downloads->showPageButton()->isHidden());
    QVERIFY(waitUntil([&] { return c.ImgRed->isHidden() && c.txtUrl->isEnabled(); }));
    QVERIFY(!m_driver->state.RequestPending);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(m_driver->downloads.isEmpty());
}

int main(int argc, char *argv[])
{
    EngineEnvironment::prepare(false);
    QApplication app(argc, argv);
    TestAnySiteE2E test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_anysite_e2e.moc"
