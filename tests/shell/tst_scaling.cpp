// The three windows in a real X window at one scale (QT_SCALE_FACTOR, run at 100, 125,
// 150 and 200 %): screenshots for a person, and the faults a fractional scale showed:
// striped ribbon rows, hover looks left behind, enlarged 1x captions, keyed pixels that
// are not exactly the picture's.
#include "../common/shellworld.h"
#include "acpribbon.h"
#include "contentwindow.h"
#include "dmsxpbutton.h"
#include "ribbonelements.h"
#include "ribbonpaint.h"
#include "ribbonpictures.h"
#include "selectbox.h"
#include "selectboxpainter.h"
#include "twips.h"
#include "windows.h"
#include "xpbuttonpainter.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QtMath>

using namespace Qt::StringLiterals;
using Id = RibbonElementId;

namespace {

// What the screen shows of a window, at the screen's pixels.
QImage onScreen(QWidget *w)
{
    QCoreApplication::processEvents();
    return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage rootArea(QScreen *screen, const QRect &logical)
{
    return screen->grabWindow(0, logical.x(), logical.y(), logical.width(), logical.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Device rows y0..y1 (inclusive) of a logical row range.
std::pair<int, int> deviceRows(qreal dpr, int logicalTop, int logicalBottom)
{
    return {qCeil(logicalTop * dpr), qFloor((logicalBottom + 1) * dpr) - 1};
}

} // namespace

class TestScaling final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void screenshots();
    void ribbonRowsAreWholeColours();
    void noHoverLookIsLeftBehind_data();
    void noHoverLookIsLeftBehind();
    void captionsAreDrawnAtTheScreensDensity();
    void borderShowsOnlyItsOwnPixels();

private:
    QString artifactDir() const;
    ShellWorld m_world;
    MainFrame *m_frame = nullptr;
    qreal m_dpr = 1;
};

void TestScaling::initTestCase()
{
    m_frame = &m_world.make();
    QVERIFY(m_frame->Load());
    for (QWidget *w :
         {static_cast<QWidget *>(m_frame->frmMain()), static_cast<QWidget *>(m_frame->frmBorder()),
          static_cast<QWidget *>(m_frame->frmInside())})
        QVERIFY(QTest::qWaitForWindowExposed(w));
    m_dpr = m_frame->frmInside()->devicePixelRatioF();
    const qreal asked = qEnvironmentVariable("QT_SCALE_FACTOR", u"1"_s).toDouble();
    QCOMPARE(m_dpr, asked);
    QCursor::setPos(m_frame->frmMain()->mapToGlobal(QPoint(2, 490)));
    QTest::qWait(100);
}

void TestScaling::cleanupTestCase()
{
    m_world.frame.reset();
}

QString TestScaling::artifactDir() const
{
    const QString dir =
        QStringLiteral(ARTIFACT_DIR) + u"/scale-"_s + QString::number(qRound(m_dpr * 100));
    QDir().mkpath(dir);
    return dir;
}

void TestScaling::screenshots()
{
    ContentWindow &w = *m_frame->frmInside();
    const QRect frame = m_frame->frmMain()->frameGeometry();
    QVERIFY(
        rootArea(w.screen(), frame.adjusted(-4, -4, 4, 4)).save(artifactDir() + u"/frame.png"_s));
    QVERIFY(onScreen(&w).save(artifactDir() + u"/content.png"_s));
    QVERIFY(onScreen(m_frame->frmMain()).save(artifactDir() + u"/container.png"_s));
    QVERIFY(onScreen(w.cmdDownload).save(artifactDir() + u"/download-button.png"_s));
    QVERIFY(onScreen(w.OptClipBoard).save(artifactDir() + u"/check-box.png"_s));
}

void TestScaling::ribbonRowsAreWholeColours()
{
    // Where nothing lies over the ribbon, each screen row shows the background picture's
    // colour of one of the logical rows it covers: a blend of two rows, or of a row with
    // black, is the striping.
    ContentWindow &w = *m_frame->frmInside();
    const QImage screen = onScreen(&w);
    const QImage background = RibbonPictures::make(1.0).background;
    const auto check = [&](int left, int right, int top, int bottom) {
        const auto [y0, y1] = deviceRows(m_dpr, top, bottom);
        for (int y = y0; y <= y1; ++y) {
            const int first = int(std::floor(y / m_dpr)), last = int(std::floor((y + 1) / m_dpr));
            for (int x = qCeil(left * m_dpr); x < qFloor(right * m_dpr); ++x) {
                const QRgb seen = screen.pixel(x, y) | 0xFF000000u;
                bool whole = false;
                for (int row = first; row <= std::min(last, 141); ++row)
                    whole = whole || seen == (background.pixel(0, row) | 0xFF000000u);
                if (!whole)
                    QFAIL(qPrintable(u"row %1 column %2 is #%3"_s.arg(y).arg(x).arg(
                        QString::number(seen & 0xFFFFFF, 16))));
            }
        }
    };
    check(535, 570, 0, 60); // the empty cell left of minimise, title row to panel
    check(10, 70, 62, 138); // the panel left of the address box
    // The tab row right of the last tab.
    const QRect lastTab = w.Skin->elements().placeOf(Id::TabMouse, w.Skin->TabCount() - 1);
    check(twipsToNearestPixel(lastTab.right()) + 2, 520, 28, 48);
}

void TestScaling::noHoverLookIsLeftBehind_data()
{
    QTest::addColumn<QList<int>>("path"); // element ids to move over, in turn
    const auto path = [](std::initializer_list<Id> ids) {
        QList<int> out;
        for (Id id : ids)
            out << int(id);
        return out;
    };
    QTest::newRow("close, then title") << path({Id::Endoff, Id::Barra});
    QTest::newRow("minimise, close, title") << path({Id::Minoff, Id::Endoff, Id::Barra});
    QTest::newRow("tab, then title") << path({Id::TabMouse, Id::Barra});
    QTest::newRow("top bar, ribbon button, title")
        << path({Id::TBMouse, Id::ButtonRibbon, Id::Barra});
}

void TestScaling::noHoverLookIsLeftBehind()
{
    QFETCH(QList<int>, path);
    ACPRibbon *ribbon = m_frame->frmInside()->Skin;
    for (int id : path) {
        const int index = Id(id) == Id::TabMouse ? 2 : Id(id) == Id::TBMouse ? 1 : 0;
        const QRect place = ribbon->elements().placeOf(Id(id), index);
        QTest::mouseMove(
            ribbon, twipsRect(place.left(), place.top(), place.width(), place.height()).center());
        QTest::qWait(30);
    }
    // The title row and the tab row, where no control lies over the ribbon, are what a
    // fresh rendering of the ribbon's elements shows.
    const QImage screen = onScreen(ribbon);
    const QImage fresh = RenderRibbon(ribbon->elements(), ribbon->size(), m_dpr)
                             .convertToFormat(QImage::Format_RGB32);
    const auto [y0, y1] = deviceRows(m_dpr, 0, 49);
    int stale = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = 0; x < std::min(screen.width(), fresh.width()); ++x)
            stale += screen.pixel(x, y) != fresh.pixel(x, y);
    }
    if (stale > 0) {
        screen.save(artifactDir() + u"/stale-screen.png"_s);
        fresh.save(artifactDir() + u"/stale-expected.png"_s);
    }
    QCOMPARE(stale, 0);
}

void TestScaling::captionsAreDrawnAtTheScreensDensity()
{
    ContentWindow &w = *m_frame->frmInside();
    DMSXpButton *button = w.cmdDownload;
    const QImage shown = button->image();
    QCOMPARE(shown.size(), QSize(qCeil(65 * m_dpr), qCeil(17 * m_dpr)));
    // The screen shows the image as it is, pixel for pixel (the cut corners aside).
    const int corner = qCeil(m_dpr);
    const QRect inner(QPoint(corner, corner), shown.size() - QSize(2 * corner, 2 * corner));
    QCOMPARE(onScreen(button).copy(inner), shown.convertToFormat(QImage::Format_RGB32).copy(inner));
    // The frame's four edges all show.
    for (DMSXpButton *b : {w.cmdDownload, w.cmdSearch, w.cmdGetFlvPlayer}) {
        const QImage seen = onScreen(b);
        const int midX = seen.width() / 2, midY = seen.height() / 2;
        for (const QPoint edge : {QPoint(0, midY), QPoint(seen.width() - 1, midY), QPoint(midX, 0),
                                  QPoint(midX, seen.height() - 1)})
            QCOMPARE(QColor(seen.pixel(edge)), QColor(0, 60, 116));
    }
    if (qFuzzyCompare(m_dpr, 1.0))
        return;
    // Against the 1x look: the face keeps its exact colours, pixel by pixel enlarged; the
    // caption is drawn anew, not the 1x one enlarged.
    XpButtonLook look;
    look.size = button->size();
    look.caption = button->Caption();
    look.font = button->font();
    look.background = QColor(Qt::white);
    const QImage one = paintXpButton(look);
    const QImage enlarged = one.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    look.dpr = m_dpr;
    const QImage crisp = paintXpButton(look);
    QCOMPARE(crisp, shown);
    const auto fromOne = [&](int x, int y) {
        const int lx = int(x / m_dpr), ly = int(y / m_dpr);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint p(std::clamp(lx + dx, 0, one.width() - 1),
                               std::clamp(ly + dy, 0, one.height() - 1));
                if (one.pixel(p) == crisp.pixel(x, y))
                    return true;
            }
        }
        return false;
    };
    int captionDiffers = 0, faceNotFromOne = 0;
    const int captionLeft = qRound(10 * m_dpr), captionRight = qRound(55 * m_dpr);
    for (int y = 0; y < crisp.height(); ++y) {
        for (int x = 0; x < crisp.width(); ++x) {
            if (x >= captionLeft && x < captionRight)
                captionDiffers += crisp.pixel(x, y) != enlarged.pixel(x, y);
            else if (x < qRound(6 * m_dpr))
                faceNotFromOne += !fromOne(x, y);
        }
    }
    QCOMPARE(faceNotFromOne, 0);
    QVERIFY2(captionDiffers > 20, qPrintable(QString::number(captionDiffers)));

    // The check box's caption likewise.
    SelectBox *box = w.OptClipBoard;
    QCOMPARE(box->image().size(), QSize(qCeil(box->width() * m_dpr), qCeil(box->height() * m_dpr)));
    QCOMPARE(box->image().devicePixelRatio(), m_dpr);
}

void TestScaling::borderShowsOnlyItsOwnPixels()
{
    // Around the frame's edge the screen shows the border's light grey or what lies
    // beneath it; no red of the colour key and no blend of it.
    BorderWindow *border = m_frame->frmBorder();
    const QRect area = border->frameGeometry();
    const QImage screen = rootArea(border->screen(), area);
    // The content window, with its own colourful pictures, lies inside.
    const QRect content = m_frame->frmInside()->frameGeometry().translated(-area.topLeft());
    const QRect inside(qFloor(content.left() * m_dpr), qFloor(content.top() * m_dpr),
                       qCeil(content.width() * m_dpr), qCeil(content.height() * m_dpr));
    int reddish = 0;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb p = screen.pixel(x, y);
            if (!inside.contains(x, y))
                reddish += qRed(p) > qGreen(p) + 24 && qRed(p) > qBlue(p) + 24;
        }
    }
    QCOMPARE(reddish, 0);
    // Inside the outline the border lets the container be seen (its grey, E0E0E0 here
    // where no compositor makes it translucent).
    QCOMPARE(screen.pixel(qRound(650 * m_dpr), qRound(14 * m_dpr)) | 0xFF000000u,
             qRgb(0xE0, 0xE0, 0xE0));
    // The outline itself is there, in its exact colour.
    QCOMPARE(screen.pixel(screen.width() / 2, 0) | 0xFF000000u, qRgb(225, 225, 225));
    QCOMPARE(screen.pixel(0, screen.height() / 2) | 0xFF000000u, qRgb(225, 225, 225));
}

QTEST_MAIN(TestScaling)
#include "tst_scaling.moc"
