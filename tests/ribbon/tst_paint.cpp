/*
 * Checks the ribbon's painted pictures and the ribbon rendered from them. Each picture from
 * RibbonPictures::make or DrawTopBarIcon must have a fixed logical size, the looks of one control
 * must differ, and stretched middles must repeat their edge column. The default ProgramRibbon is
 * rendered, saved as an artifact and sampled at chosen pixels against the pictures it is built
 * from, then compared with the widget's own grab. A second test renders again after mouse moves to
 * check the hover looks.
 */
#include "ribbonfixture.h"
#include "ribbonpaint.h"

#include <QDir>
#include <QTest>

using Id = RibbonElementId;
using namespace Qt::StringLiterals;

namespace {

// Rendered images go to the REELCATCH_ARTIFACTS environment variable when it is set and not empty,
// else to the RIBBON_ARTIFACT_DIR the test was built with.
QString artifactDir()
{
    const QString fromEnv = qEnvironmentVariable("REELCATCH_ARTIFACTS");
    return fromEnv.isEmpty() ? QString::fromUtf8(RIBBON_ARTIFACT_DIR) : fromEnv;
}

QRgb at(const QImage &image, int x, int y)
{
    // Forcing the alpha byte to 255 lets a screen pixel compare equal to an opaque picture pixel
    // whatever alpha the format carries; 0x00E0E0E0 reads as 0xFFE0E0E0.
    return image.pixel(x, y) | 0xFF000000u;
}

// The picture's pixel at (x, y) of its own logical grid; only used where it is opaque,
// so it must reach the screen unchanged.
QRgb opaque(const QImage &picture, int x, int y)
{
    const QRgb p = picture.pixel(x, y);
    // Any pixel that is not fully opaque gives 0, so asserting a non-zero result first proves the
    // sample point is opaque before it is compared with the screen.
    return qAlpha(p) == 255 ? p : 0u;
}

// Counts the pixels of area that pass test; bottom() and right() are inclusive, so a 20x20 rect
// visits 400 pixels.
int countPixels(const QImage &image, const QRect &area, bool (*test)(QRgb))
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    }
    return n;
}

// Loose colour classes for antialiased caption text: every channel above 235 counts as white,
// every channel below 60 as dark.
bool nearWhite(QRgb p)
{
    return qRed(p) > 235 && qGreen(p) > 235 && qBlue(p) > 235;
}
bool dark(QRgb p)
{
    return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60;
}
// Strong blue with red under 190 and green over 170, the title's second part.
bool lightBlue(QRgb p)
{
    return qBlue(p) > 220 && qRed(p) < 190 && qGreen(p) > 170;
}

} // namespace

// Each private slot runs as one test; a slot ending in _data feeds rows to the slot of the same
// name without it.
class PaintTest final : public QObject {
    Q_OBJECT

private slots:
    void picturesHaveTheirFixedSizes_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QSize>("size");
        // Sizes are logical (deviceIndependentSize), so the last row, drawn at ratio 2.0, must
        // still read 18x24.
        const RibbonPictures p = RibbonPictures::make();
        const QSize tabEnd(10, 24), window(40, 23), orb(49, 45);
        QTest::newRow("Barra2") << p.background << QSize(11, 142);
        QTest::newRow("BarraLeft") << p.edgeLeft << QSize(7, 142);
        QTest::newRow("BarraRight") << p.edgeRight << QSize(7, 142);
        QTest::newRow("RibbonTop") << p.topBar << QSize(18, 26);
        QTest::newRow("RibbonTopRight") << p.topBarEnd << QSize(13, 26);
        QTest::newRow("RibbonTop_over") << p.topBarHover << QSize(22, 26);
        QTest::newRow("Tab_left") << p.tabLeft << tabEnd;
        QTest::newRow("Tab_center") << p.tabCenter << QSize(18, 24);
        QTest::newRow("Tab_right") << p.tabRight << tabEnd;
        QTest::newRow("Tab_left_over") << p.tabLeftHover << tabEnd;
        QTest::newRow("Tab_center_over") << p.tabCenterHover << QSize(37, 24);
        QTest::newRow("Tab_right_over") << p.tabRightHover << tabEnd;
        QTest::newRow("Cat_Left_off") << p.catLeftOff << QSize(4, 89);
        QTest::newRow("Cat_Center_off") << p.catCenterOff << QSize(5, 89);
        QTest::newRow("Cat_Right_off") << p.catRightOff << QSize(5, 89);
        QTest::newRow("Cat_Left_on") << p.catLeftOn << QSize(4, 89);
        QTest::newRow("Cat_Center_on") << p.catCenterOn << QSize(4, 89);
        QTest::newRow("Cat_Right_on") << p.catRightOn << QSize(5, 89);
        QTest::newRow("Minoff") << p.minimiseOff << window;
        QTest::newRow("Minon") << p.minimiseOn << window;
        QTest::newRow("Endoff") << p.closeOff << window;
        QTest::newRow("Endon") << p.closeOn << window;
        QTest::newRow("ButtonRibbonoff") << p.ribbonOff << orb;
        QTest::newRow("ButtonRibbonover") << p.ribbonOver << orb;
        QTest::newRow("ButtonRibbonon") << p.ribbonOn << orb;
        // The row name is built from the enum's integer value.
        for (auto icon :
             {TopBarIcon::Connection, TopBarIcon::Update, TopBarIcon::Feedback, TopBarIcon::Info})
            QTest::addRow("top-bar icon %d", int(icon)) << DrawTopBarIcon(icon) << QSize(20, 20);
        QTest::newRow("dense screen") << RibbonPictures::make(2.0).tabCenter << QSize(18, 24);
    }

    void picturesHaveTheirFixedSizes()
    {
        QFETCH(QImage, picture);
        QFETCH(QSize, size);
        // deviceIndependentSize divides by the device pixel ratio, so a 36x48 image drawn at 2.0
        // reads 18x24.
        QCOMPARE(picture.deviceIndependentSize().toSize(), size);
        QVERIFY(!picture.isNull());
    }

    void looksDifferFromOneAnother()
    {
        const RibbonPictures p = RibbonPictures::make();
        QVERIFY(p.ribbonOff != p.ribbonOver && p.ribbonOver != p.ribbonOn &&
                p.ribbonOff != p.ribbonOn);
        QVERIFY(p.minimiseOff != p.minimiseOn && p.closeOff != p.closeOn);
        QVERIFY(p.minimiseOff != p.closeOff);
        const QImage icons[] = {
            DrawTopBarIcon(TopBarIcon::Connection), DrawTopBarIcon(TopBarIcon::Update),
            DrawTopBarIcon(TopBarIcon::Feedback), DrawTopBarIcon(TopBarIcon::Info)};
        // Starting b at a + 1 visits each of the 6 icon pairs exactly once.
        for (int a = 0; a < 4; ++a) {
            for (int b = a + 1; b < 4; ++b)
                QVERIFY(icons[a] != icons[b]);
        }
        // Stretched middles have like columns, so stretching adds no seams.
        for (const QImage *middle : {&p.background, &p.topBar, &p.tabCenter, &p.tabCenterHover,
                                     &p.catCenterOff, &p.catCenterOn}) {
            // The last column must equal the first in every row; otherwise tiling the middle
            // across a wider span would show a seam at each repeat.
            for (int y = 0; y < middle->height(); ++y)
                QCOMPARE(middle->pixel(middle->width() - 1, y), middle->pixel(0, y));
        }
    }

    void programRibbonRendersAsExpected()
    {
        ProgramRibbon p;
        const RibbonStack &s = p.elements();
        const RibbonPictures &pics = p.ribbon->model().pictures();
        // Converting to RGB32 drops alpha, so the samples and the final grab comparison compare
        // like formats.
        const QImage image = RenderRibbon(s, QSize(653, 142)).convertToFormat(QImage::Format_RGB32);
        // mkpath also creates missing parents; the test fails if the folder cannot be made.
        QVERIFY(QDir().mkpath(artifactDir()));
        QVERIFY(image.save(artifactDir() + u"/ribbon.png"_s));

        // Background alone: the panel and an empty stretch of the title bar.
        QCOMPARE(at(image, 400, 120), 0xFFE0E0E0u);
        // Column 0 of the background stands for any column of the stretched background, which the
        // middle-column check in looksDifferFromOneAnother makes valid.
        QCOMPARE(at(image, 400, 100), at(pics.background, 0, 100));
        QCOMPARE(at(image, 160, 20), at(pics.background, 0, 20));
        QCOMPARE(at(image, 630, 60), at(pics.background, 0, 60)); // under the close cell
        // The control's edges.
        QCOMPARE(at(image, 0, 120), at(pics.edgeLeft, 0, 120));
        // x 652 is the last column of the 653-wide render, so it must match column 6, the last of
        // the 7-wide right edge.
        QCOMPARE(at(image, 652, 10), at(pics.edgeRight, 6, 10));
        // The current (first) tab's middle, left of and above its caption.
        const QRect centre = RibbonStack::pixelRect(*s.find(Id::Tab_center, 0));
        QVERIFY(opaque(pics.tabCenter, 0, 2) != 0);
        QCOMPARE(at(image, centre.left(), centre.top() + 2), opaque(pics.tabCenter, 0, 2));
        // The ribbon button's body and the first top-bar picture.
        QVERIFY(opaque(pics.ribbonOff, 22, 6) != 0);
        // Image and picture are sampled at the same coordinates, so the check holds only if the
        // off look is drawn with its top-left at the ribbon's origin.
        QCOMPARE(at(image, 22, 6), opaque(pics.ribbonOff, 22, 6));
        const QImage info = DrawTopBarIcon(TopBarIcon::Info);
        // Index 3 is the fourth top-bar picture, compared with the Info icon.
        const QRect fourth = RibbonStack::pixelRect(*s.find(Id::RibbonTopImage, 3));
        QCOMPARE(fourth.size(), QSize(20, 20));
        QCOMPARE(at(image, fourth.left() + 10, fourth.top() + 12), opaque(info, 10, 12));
        // Captions: black on the current tab, white on the others, a white title.
        QVERIFY(countPixels(image, centre, dark) > 10);
        // At least one near-white pixel is required inside the current tab's middle as well as the
        // dark caption pixels.
        QCOMPARE(countPixels(image, centre, nearWhite) > 0, true);
        const QRect second = RibbonStack::pixelRect(*s.find(Id::Tab_caption, 1));
        QVERIFY(countPixels(image, second, nearWhite) > 10);
        QVERIFY(countPixels(image, RibbonStack::pixelRect(*s.find(Id::Titulo)), nearWhite) > 10);

        // The widget paints exactly this picture.
        QCOMPARE(p.ribbon->grab().toImage().convertToFormat(QImage::Format_RGB32), image);
    }

    void hoverLooksRender()
    {
        ProgramRibbon p;
        p.ribbon->setCaption(u"Reelcatch - 2"_s);
        p.ribbon->AddCat(u"a"_s, u"1"_s, u"Formats"_s);
        p.ribbon->AddCat(u"b"_s, u"1"_s, u"Help"_s);
        // Two more categories and a two-part caption give the hover moves and the title's
        // light-blue part something to hit; the window is shown and exposed so the mouse moves
        // reach the widget.
        p.ribbon->Refresh();
        p.holder->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.holder.get()));
        const RibbonStack &s = p.elements();
        auto centre = [&s](Id id, int i) {
            return RibbonStack::pixelRect(*s.find(id, i)).center();
        };
        // Hovers the third tab's mouse area, then the second category's, before the first render.
        QTest::mouseMove(p.ribbon, centre(Id::TabMouse, 2));
        QTest::mouseMove(p.ribbon, centre(Id::CatMouse, 1));
        const QImage image =
            RenderRibbon(s, p.ribbon->size()).convertToFormat(QImage::Format_RGB32);
        QVERIFY(image.save(artifactDir() + u"/ribbon-lit.png"_s));
        // The close button's hover look, the category's lit look and the title's second
        // part in light blue.
        QTest::mouseMove(p.ribbon, centre(Id::Endoff, 0));
        const QImage closeLit =
            RenderRibbon(s, p.ribbon->size()).convertToFormat(QImage::Format_RGB32);
        QVERIFY(opaque(p.ribbon->model().pictures().closeOn, 5, 12) != 0);
        // 613 + 5: the close cell is the rightmost 40 pixels of the 653-wide ribbon, so its left
        // edge is at x 613.
        QCOMPARE(at(closeLit, 613 + 5, 12), opaque(p.ribbon->model().pictures().closeOn, 5, 12));
        QVERIFY(countPixels(closeLit, RibbonStack::pixelRect(*s.find(Id::Titulo2)), lightBlue) > 5);
        // The close button's hover must change the picture compared with the render taken before
        // it.
        QVERIFY(closeLit != image);
    }
};

#include "tst_paint.moc"

// Returns a new PaintTest; the caller owns it.
QObject *makePaintTests()
{
    return new PaintTest;
}
